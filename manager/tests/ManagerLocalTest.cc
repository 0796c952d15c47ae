// The manager's own side never waits either: an application that stops
// reading or stops inside a record holds only its own connection, and a
// host name in a command is looked up off the loop, within a bound.

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conf/MgrPath.h"
#include "conf/Msg.h"
#include "conf/tests/Conference.h"
#include "conf/tests/Services.h"
#include "net/UniStr.h"

using conftest::Instance;

namespace {

// A connection of the test's own to an instance's manager.
std::unique_ptr<UniStr> local(const Instance& in)
{
    setenv("LUMENO_UID", std::to_string(in.uid).c_str(), 1);
    char path[108];
    int r = confmgr_path(path, sizeof path);
    unsetenv("LUMENO_UID");
    auto u = std::make_unique<UniStr>();
    if (r != 0 || u->clnt_create(path, -1) != 0)
        return nullptr;
    return u;
}

bool register_as(UniStr* u, const char* name)
{
    Msg reg(M_REGISTER);
    reg.add(AT_PROG, AT_LIST, av_create(AT_PROGNAME, AT_STRING, name, 0), 0);
    return reg.send(u) == 0;
}

class Local : public ::testing::Test {
protected:
    void SetUp() override { REGISTRY_REQUIRED(); }

    Instance& add(int slot)
    {
        ins.push_back(std::make_unique<Instance>(slot));
        EXPECT_TRUE(ins.back()->start_manager()) << ins.back()->mgr->err();
        EXPECT_TRUE(ins.back()->start_peer()) << ins.back()->peer->err();
        return *ins.back();
    }

    std::vector<std::unique_ptr<Instance>> ins;
};

// An application that stops reading while much is routed to it is
// dropped; the manager answers and relays to the others meanwhile.
TEST_F(Local, AnApplicationThatStopsReadingIsDropped)
{
    Instance& a = add(0);
    Instance& b = add(1);
    ASSERT_EQ(0, a.lumeno({"start", b.mgraddr}).exit_code);
    ASSERT_TRUE(b.peer_says("ADDED " + a.key)) << b.peer->err();

    auto stuck = local(a);
    auto flood = local(a);
    ASSERT_TRUE(stuck && flood);
    ASSERT_TRUE(register_as(stuck.get(), "stuck"));
    ASSERT_TRUE(register_as(flood.get(), "flood"));
    ASSERT_TRUE(a.mgr->wait_for_stderr("application flood registered", 1, 5000));
    // A manager that waits on the stuck one stops reading the flood: the
    // flood ends then, rather than wait with it.
    timeval bound{1, 0};
    setsockopt(flood->getrfd(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    flood->s_timeout_ms = 1000;
    // Far more than the socket holds, all of it for the one that never
    // reads.
    std::string text(2000, 'x');
    for (int i = 0; i < 4000; ++i) {
        Msg d(M_DATA);
        d.add(AT_TOUSER, AT_STRING, a.key.c_str(), AT_APPNAME, AT_STRING, "stuck", AT_TEXT,
              AT_STRING, text.c_str(), 0);
        if (d.send(flood.get()) != 0)
            break;
        // The manager's log is a pipe to this process: it is read on.
        if (i % 10 == 0)
            a.mgr->wait_for_stderr("\x01never", 1, 1);
    }
    harness::Result l = a.lumeno({"list"});
    EXPECT_TRUE(l.finished) << a.mgr->err().substr(0, 2000);
    EXPECT_EQ(0, l.exit_code);
    EXPECT_TRUE(a.mgr->wait_for_stderr("closing the connection of application stuck", 1, 10000))
        << a.mgr->err().substr(0, 2000);
    l = a.lumeno({"list"});
    EXPECT_EQ(std::string::npos, l.out.find("application stuck")) << l.out;
    EXPECT_NE(std::string::npos, l.out.find(b.key + " ready")) << l.out;

    Msg hi(M_DISPLAY);
    hi.add(AT_TOUSER, AT_STRING, b.key.c_str(), AT_TEXT, AT_STRING, "still relayed", 0);
    ASSERT_EQ(0, hi.send(flood.get()));
    EXPECT_TRUE(b.peer_says("still relayed")) << b.peer->err();
}

// Applications that send half a record and stop hold nothing: the
// manager answers at once, and drops them once their bound is out.
TEST_F(Local, HalfARecordHoldsOnlyItsConnection)
{
    Instance& a = add(0);
    std::vector<std::unique_ptr<UniStr>> half;
    for (int i = 0; i < 20; ++i) {
        half.push_back(local(a));
        ASSERT_TRUE(half.back());
        // A record mark announcing 1000 bytes, and 10 of them.
        const char part[14] = {'\x80', 0, 3, '\xe8'};
        ASSERT_EQ(14, write(half.back()->getrfd(), part, sizeof part));
    }
    // A wait of seconds on each of them would keep the answer beyond the
    // command's own bound.
    harness::Result l = a.lumeno({"list"});
    EXPECT_TRUE(l.finished);
    EXPECT_EQ(0, l.exit_code) << l.out << l.err;
    EXPECT_TRUE(a.mgr->wait_for_stderr("it stopped inside a record", 20, 15000)) << a.mgr->err();
}

// A manager in a mount and network namespace of the test's own: its
// hosts file names peerb.test, and its resolver is an address there that
// never answers.
class Names : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "namespaces need root";
        if (access("/usr/bin/unshare", X_OK) != 0 || access("/usr/bin/nsenter", X_OK) != 0 ||
            system("PATH=$PATH:/usr/sbin:/sbin command -v ip >/dev/null") != 0)
            GTEST_SKIP() << "needs unshare, nsenter and ip";
        std::ofstream(dir.path() + "/hosts") << "127.0.0.1 localhost\n127.0.0.1 peerb.test\n";
        // The resolver would wait 30 s for its silent server.
        std::ofstream(dir.path() + "/resolv.conf")
            << "nameserver 10.231.0.2\noptions timeout:10 attempts:3\n";
    }

    // Makes the namespace; every command after it runs inside.
    std::vector<std::string> make_ns() const
    {
        return {"/usr/bin/unshare",
                "-m",
                "-n",
                "sh",
                "-c",
                "PATH=$PATH:/usr/sbin:/sbin; ip link set lo up && ip link add v0 type veth peer "
                "name v1 &&"
                " ip addr add 10.231.0.1/24 dev v0 && ip link set v0 up && ip link set v1 up &&"
                " ip neigh add 10.231.0.2 lladdr 02:00:00:00:00:02 dev v0 &&"
                " mount --bind \"$0\"/hosts /etc/hosts &&"
                " mount --bind \"$0\"/resolv.conf /etc/resolv.conf && exec \"$@\"",
                dir.path()};
    }

    harness::ScratchHome dir;
};

// A start to a name the resolver does not answer for leaves the manager
// answering; the start answers once its bound is out, and a name from
// the hosts file is called.
TEST_F(Names, ANameIsLookedUpOffTheLoop)
{
    Instance a(0);
    Instance b(1);
    ASSERT_TRUE(a.start_manager("127.0.0.1", make_ns())) << a.mgr->err();
    std::string pid = std::to_string(a.mgr->pid());
    ASSERT_TRUE(b.start_manager("127.0.0.1", {"/usr/bin/nsenter", "-t", pid, "-n", "-m", "--"}))
        << b.mgr->err();

    std::vector<std::string> argv = {harness::bin_dir() + "/lumeno", "start",
                                     "nosuch.example/7000"};
    harness::Process start(argv, a.env());
    ASSERT_TRUE(a.mgr->wait_for_stderr("joined conference", 1, 5000)) << a.mgr->err();
    harness::Result l = a.lumeno({"list"});
    EXPECT_TRUE(l.finished);
    EXPECT_NE(std::string::npos, l.out.find(a.key + " joining here")) << l.out;
    // The bound is 3 s; the resolver's own wait would be 30.
    EXPECT_TRUE(start.wait_exit(8000)) << start.out();
    EXPECT_NE(0, start.exit_code());
    EXPECT_NE(std::string::npos, start.out().find("no answer from the resolver for nosuch.example"))
        << start.out() << start.err();
    // Nobody took that call: it is over, and a new one is started.
    EXPECT_NE(std::string::npos, start.out().find("nobody else is in the call: it is over"))
        << start.out();

    std::string port = b.mgraddr.substr(b.mgraddr.find('/') + 1);
    harness::Result r = a.lumeno({"start", "peerb.test/" + port});
    EXPECT_EQ(0, r.exit_code) << r.out << a.mgr->err();
    EXPECT_NE(std::string::npos, r.out.find("added " + b.key)) << r.out;
}

}  // namespace

namespace {

// Every command says what happened in a line and exits 0 only when it
// did; help is there without a manager.
TEST(CommandLine, EachCommandSaysWhatHappenedAndItsStatusTellsHow)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const Case alone[] = {
        {{"help"}, 0, "usage: lumeno -d"},
        {{"-h"}, 0, "lumeno add host/port"},
        {{"--help"}, 0, "4 busy, 5 no answer"},
        {{}, 2, "usage:"},
        {{"-x"}, 2, "usage:"},
    };
    for (const auto& c : alone) {
        std::vector<std::string> argv = {harness::bin_dir() + "/lumeno"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        harness::Result r = harness::run(argv, {});
        EXPECT_EQ(c.status, r.exit_code) << argv.back();
        EXPECT_NE(std::string::npos, (r.out + r.err).find(c.says)) << r.out << r.err;
    }
    REGISTRY_REQUIRED();
    Instance one(3);
    ASSERT_TRUE(one.start_manager()) << one.mgr->err();
    const Case served[] = {
        {{"start"}, 2, "start wants someone to call"},
        {{"start", "-t", "1"}, 2, "start wants someone to call"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"list", "extra"}, 2, "unknown command"},
        {{"leave"}, 1, "not in a call"},
        {{"accept"}, 1, "no call rings here"},
        {{"decline"}, 1, "no call rings here"},
        {{"end"}, 1, "no conference runs here"},
        {{"add", "127.0.0.1/9"}, 1, "no conference runs here"},
        {{"list"}, 0, "no conference"},
    };
    for (const auto& c : served) {
        harness::Result r = one.lumeno(c.args);
        EXPECT_EQ(c.status, r.exit_code) << c.args[0] << ": " << r.out << r.err;
        EXPECT_NE(std::string::npos, r.out.find(c.says)) << c.args[0] << ": " << r.out;
    }
    // A call alone is for trying the programs, asked for as such.
    harness::Result r = one.lumeno({"start", "-alone"});
    EXPECT_EQ(0, r.exit_code) << r.out;
    EXPECT_NE(std::string::npos, one.lumeno({"list"}).out.find(one.key + " joining here"));
}

}  // namespace
