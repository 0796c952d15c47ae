/*
 * Tests programs, their running instances and the lists that hold both, along with the session
 * identity carried in messages and the start of detached services. The start count p_ntimes links
 * Prog and Appl: a start takes one from it and stop() gives it back. Where the effect of a start
 * matters, a real program is launched and its traces are read from the file system or from /proc.
 */
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conf/AppList.h"
#include "conf/Appl.h"
#include "conf/Msg.h"
#include "conf/Prog.h"
#include "conf/ProgList.h"
#include "conf/SessionId.h"
#include "conf/Spawn.h"

namespace {

TEST(SessionId, NumbersAndNameTravelInMessages)
{
    // A message without session attributes yields zero numbers and a null name.
    Msg empty(M_STARTED);
    SessionId none(&empty);
    EXPECT_EQ(0u, none.s_id1);
    EXPECT_EQ(0u, none.s_id2);
    EXPECT_EQ(nullptr, none.s_name);

    // A nameless session adds only its two numbers.
    Msg m(M_STARTED);
    // Where long has 64 bits, a signed 32-bit reading of the first number would come back as
    // 0xfffffffffedcba98 and fail the comparison.
    SessionId(0xfedcba98UL, 5000, nullptr).makemsg(&m);
    EXPECT_EQ(nullptr, m.find(AT_SESSNAME, nullptr));
    SessionId back(&m);
    EXPECT_EQ(0xfedcba98UL, back.s_id1);  // above 2^31: read back unsigned
    EXPECT_EQ(5000u, back.s_id2);

    Msg n(M_STARTED);
    SessionId(1, 2, "weekly").makemsg(&n);
    SessionId named(&n);
    ASSERT_NE(nullptr, named.s_name);
    EXPECT_STREQ("weekly", named.s_name);
}

TEST(Prog, StartsAreCountedAndGivenBack)
{
    // With a count of 0 there is nothing to take: start() returns null.
    Prog none("X", "1", 1, "/bin/true", 0);
    EXPECT_FALSE(none.started());
    EXPECT_EQ(0, none.p_ntimes);
    EXPECT_EQ(nullptr, none.start(nullptr, nullptr));

    // The count of 1 is used up by the first start, so the second gets null. After stop() has
    // given it back, start() reuses the instance passed in; a and b are one object and are deleted
    // once.
    Prog once("X", "1", 1, "/bin/true", 1);
    Appl* a = once.start(nullptr, nullptr);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(nullptr, once.start(nullptr, nullptr));
    a->reap();
    a->stop();
    Appl* b = once.start(a, nullptr);
    ASSERT_EQ(a, b);
    b->reap();
    delete b;
}

TEST(Prog, CommandIsAnArgumentVectorNotAShellLine)
{
    char dir[] = "/tmp/progtestXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    // A shell would split this name at the semicolon and the space and run the substitutions. A
    // file of exactly this name appears only if no shell saw it.
    std::string odd = std::string(dir) + "/a;b $(id) `x`";
    Prog touch("T", "1", 1, "/usr/bin/touch", 1);
    Appl* a = touch.start(nullptr, odd.c_str());
    ASSERT_NE(nullptr, a);
    // touch must have finished before the file is looked for.
    a->reap();
    struct stat st;
    EXPECT_EQ(0, stat(odd.c_str(), &st)) << "the option must arrive as one literal argument";
    unlink(odd.c_str());
    rmdir(dir);
    delete a;
}

TEST(Prog, RelativePathEntriesAreNotSearched)
{
    char dir[] = "/tmp/progpathXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    std::string tool = std::string(dir) + "/helper";
    FILE* f = fopen(tool.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs("#!/bin/sh\nexit 0\n", f);
    fclose(f);
    chmod(tool.c_str(), 0755);
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    std::string old = getenv("PATH") ? getenv("PATH") : "";
    ASSERT_EQ(0, chdir(dir));
    // Three entries: the current directory, an empty one, which by convention also means the
    // current directory, and a relative name. The helper lies in the current directory, so
    // searching either of the first two would find it.
    setenv("PATH", ".::relative", 1);
    Prog p("H", "1", 1, "helper", 1);
    Appl* a = p.start(nullptr, nullptr);
    // PATH and the working directory belong to the whole process, so both are put back before the
    // result is checked.
    setenv("PATH", old.c_str(), 1);
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_EQ(nullptr, a);
    // A start that fails leaves the count as it was.
    EXPECT_EQ(1, p.p_ntimes);
    delete a;
    unlink(tool.c_str());
    rmdir(dir);
}

TEST(Appl, StopSignalsOnlyItsOwnChildren)
{
    Prog self("Lumeno Video", "2.0.1", 1, nullptr, 1);
    Appl me(&self, nullptr);
    // Hands the instance the pid of the test itself, which is not its own child. stop() has to
    // forget the pid and give the count back without a signal, which would hit the test run.
    ASSERT_EQ(1, me.started(getpid()));
    me.stop();  // must not signal this process
    EXPECT_EQ(-1, me.a_pid);
    EXPECT_EQ(1, self.p_ntimes);
}

TEST(ProgList, BuildListTakesEveryProgramInOrder)
{
    Msg m(M_REGISTER);
    const char* names[] = {"A", "B", "C"};
    for (const char* n : names) {
        Prog p(n, "1", 2, nullptr, 1);
        // makemsg inserts after equal ids, so message order is this order.
        p.makemsg(&m);
    }
    ProgList list;
    list.buildlist(&m);
    ASSERT_EQ(3, list.num_nodes());
    // buildlist() removes each program it reads from the message, which is why the Appl made from
    // the same message below has none.
    EXPECT_EQ(nullptr, m.find(AT_PROG, nullptr));
    int i = 0;
    for (DListNode* n = list.head; n; n = n->next)
        EXPECT_STREQ(names[i++], static_cast<Prog*>(n)->p_name);
    EXPECT_EQ(list.get_nth(1), list.find("B"));

    Appl* a = new Appl(&m);  // no program left in the message
    EXPECT_EQ(nullptr, a->a_prog);
    delete a;
}

TEST(ProgList, BuildListEndsAtAProgramThatIsNoList)
{
    // A program description that is no list is never taken from the
    // message: the loop must not wait for it to go.
    Msg m(M_REGISTER);
    m.add(AT_PROG, AT_INTEGER, 7, 0);
    ProgList list;
    list.buildlist(&m);
    EXPECT_EQ(0, list.num_nodes());
}

TEST(AppList, FindNotUseSkipsInstancesInUse)
{
    // Nothing is launched here: the pids 10 and 11 are made up and serve only as look-up values.
    Prog p("V", "1", 1, nullptr, 5);
    AppList apps;
    Appl* busy = new Appl(&p, nullptr);
    busy->a_inuse = 1;
    busy->a_pid = 10;
    Appl* idle = new Appl(&p, nullptr);
    idle->a_pid = 11;
    apps.append(busy);
    apps.append(idle);
    EXPECT_EQ(idle, apps.findnotuse("V"));
    // Look-up by name takes the first match in list order, in use or not, and busy was appended
    // first.
    EXPECT_EQ(busy, apps.find("V"));
    // The long argument selects look-up by pid instead of by name.
    EXPECT_EQ(idle, apps.find(11L));
    EXPECT_EQ(nullptr, apps.findnotuse("W"));
}

}  // namespace

namespace {

// The standard descriptors of the process whose command line is argv.
std::vector<std::string> std_fds_of(const std::string& marker)
{
    // The child may not have reached its exec yet, so /proc is read up to 100 times, 20 ms apart,
    // about two seconds in all. An empty result means it was never found.
    for (int i = 0; i < 100; ++i) {
        DIR* d = opendir("/proc");
        while (struct dirent* e = readdir(d)) {
            std::string pid = e->d_name;
            if (pid.find_first_not_of("0123456789") != std::string::npos)
                continue;
            // Other processes end while the list is read: their files
            // then read as errors, which only means "not this one".
            std::string line;
            if (FILE* f = std::fopen(("/proc/" + pid + "/cmdline").c_str(), "r")) {
                char buf[512];
                size_t n = std::fread(buf, 1, sizeof buf, f);
                // The arguments in cmdline are separated by null bytes, so the length is passed on
                // instead of stopping at the first one.
                line.assign(buf, n);
                std::fclose(f);
            }
            // The marker tells this sleep from others, and the leading program name shows that
            // exec has happened, so the descriptors read are those the service keeps.
            if (line.find(marker) == std::string::npos || line.rfind("/bin/sleep", 0) != 0)
                continue;
            std::vector<std::string> fds;
            for (int fd = 0; fd < 3; ++fd) {
                char target[256] = {0};
                std::string link = "/proc/" + pid + "/fd/" + std::to_string(fd);
                ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
                // A closed descriptor has no link and gives an empty string, which fails the
                // comparison with /dev/null.
                fds.push_back(n > 0 ? std::string(target, static_cast<size_t>(n)) : "");
            }
            // The sleep would run for days, so it is ended once its descriptors are known.
            kill(std::stoi(pid), SIGTERM);
            closedir(d);
            return fds;
        }
        closedir(d);
        usleep(20000);
    }
    return {};
}

}  // namespace

TEST(Spawn, DetachedServicesHoldNoneOfTheStartersDescriptors)
{
    // A reader of the starter's output (a pipe, a terminal) must see its
    // end when the starter ends, not when the service does.
    std::string marker = "37" + std::to_string(getpid());
    char a0[] = "/bin/sleep";
    std::string secs = marker;
    char* argv[] = {a0, &secs[0], nullptr};
    ASSERT_EQ(spawn::detached(argv, nullptr), 0);
    EXPECT_EQ(std_fds_of(marker),
              (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
}
