// Process tests: real managers, the registry on rpcbind and poll-loop
// participants on loopback.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "conf/Prog.h"
#include "conf/tests/Conference.h"
#include "conf/tests/Services.h"
#include "net/ConfProto.h"
#include "net/UNaddr.h"
#include "net/UniStr.h"

using conftest::Instance;
using conftest::registry_entries;

namespace {

// Runs real managers and participant programs as child processes and judges them by the lines they
// print, their exit codes, the registry's entries and the files they leave in /tmp. The fixture
// collects Instances in ins: start_conference starts a manager and then a peer for each, has the
// first one call the rest, and expect_full_mesh then checks the traffic between them. The later
// tests skip the conference and use a single Instance to look at how a manager and its programs
// find each other and whom they refuse. Several of those fork a listener or start programs under
// another uid, so they need root and are skipped without it.
class Conf : public ::testing::Test {
protected:
    void SetUp() override { REGISTRY_REQUIRED(); }

    // n instances with managers and registered participants, in one
    // conference that the first one started.
    void start_conference(int n, const std::vector<std::string>& opts = {})
    {
        // The manager comes up before its peer, so the peer registers with this one and does not
        // have to start one itself.
        for (int i = 0; i < n; ++i) {
            ins.push_back(std::make_unique<Instance>(i));
            ASSERT_TRUE(ins.back()->start_manager()) << ins.back()->mgr->err();
            ASSERT_TRUE(ins.back()->start_peer()) << ins.back()->peer->err();
        }
        // Options go between the command and the addresses. Instance 0 issues the command, so its
        // own address is left out: with n = 3 the arguments are start, the options, then the
        // addresses of instances 1 and 2.
        std::vector<std::string> args = {"start"};
        args.insert(args.end(), opts.begin(), opts.end());
        for (int i = 1; i < n; ++i)
            args.push_back(ins[static_cast<size_t>(i)]->mgraddr);
        harness::Result r = ins[0]->lumeno(args);
        ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    }

    // Every pair exchanges data on both channels, named by sender, and
    // exactly one of each pair opened the stream.
    void expect_full_mesh()
    {
        // The loops visit ordered pairs, so for two instances both (0,1) and (1,0) are checked and
        // traffic has to arrive in each direction.
        for (auto& a : ins)
            for (auto& b : ins) {
                if (a == b)
                    continue;
                for (int ch = 0; ch < 2; ++ch) {
                    // For channel 1 this gives "RECV 1 KEY ch1 from KEY", with the sender's key in
                    // both places: once as the participant the data is credited to and once inside
                    // the text that was sent.
                    std::string line = "RECV " + std::to_string(ch) + " " + b->key + " ch" +
                                       std::to_string(ch) + " from " + b->key;
                    EXPECT_TRUE(a->peer_says(line, 10000)) << a->peer->err();
                }
                EXPECT_TRUE(a->peer_says("CHNL_CONNECTED " + b->key + " 0"));
                EXPECT_TRUE(a->peer_says("DATA " + b->key + " code=3")) << a->peer->err();
                EXPECT_TRUE(a->peer_says("CHNL_CONNECTED " + b->key + " 1"));
            }
        // Starting j at i + 1 takes each pair once. The two counts must add up to 1, so 1+0 and
        // 0+1 pass, while 0+0 (nobody opened the stream) and 1+1 (both did) fail.
        for (size_t i = 0; i < ins.size(); ++i)
            for (size_t j = i + 1; j < ins.size(); ++j) {
                EXPECT_EQ(1, ins[i]->count_in_peer("OPENED 1 " + ins[j]->key) +
                                 ins[j]->count_in_peer("OPENED 1 " + ins[i]->key))
                    << ins[i]->key << " and " << ins[j]->key;
            }
    }

    std::vector<std::unique_ptr<Instance>> ins;
};

TEST_F(Conf, TwoParticipantsExchangeDataAndTheEndLeavesNothing)
{
    start_conference(2);
    for (auto& i : ins)
        ASSERT_TRUE(i->peer_says("STARTED")) << i->peer->err();
    for (auto& a : ins)
        for (auto& b : ins)
            if (a != b) {
                ASSERT_TRUE(a->peer_says("ADDED " + b->key + " vcaps=5")) << a->peer->err();
            }
    // One UDP entry for channel 0 and one TCP entry for channel 1 per login. The same channels are
    // counted again after the end, when they must be down to 0.
    for (auto& i : ins) {
        EXPECT_EQ(1, registry_entries(i->login, 0, CP_UDP)) << i->login;
        EXPECT_EQ(1, registry_entries(i->login, 1, CP_TCP)) << i->login;
    }
    expect_full_mesh();

    // The audio application runs nowhere: its messages end in the log.
    EXPECT_TRUE(
        ins[1]->mgr->wait_for_stderr("\"Lumeno Audio\", which is not running here", 1, 5000))
        << ins[1]->mgr->err();

    harness::Result r = ins[0]->lumeno({"end"});
    ASSERT_EQ(0, r.exit_code) << r.out;
    for (auto& i : ins) {
        // Waiting for ENDED comes first, since the counts below are taken once and would be too
        // early while the participant is still cleaning up. With two participants each has one
        // other to lose, hence a single DELETED.
        EXPECT_TRUE(i->peer_says("ENDED channels=0 users=0")) << i->peer->err();
        EXPECT_EQ(1, i->count_in_peer("DELETED "));
        EXPECT_EQ(0, registry_entries(i->login, 0));
        EXPECT_EQ(0, registry_entries(i->login, 1));
    }

    // The own manager going away is the lost connection.
    ins[1]->mgr->signal(SIGTERM);
    EXPECT_TRUE(ins[1]->peer_says("LOST")) << ins[1]->peer->err();
}

TEST_F(Conf, ThreeParticipantsAndOneIsRemoved)
{
    start_conference(3);
    expect_full_mesh();
    harness::Result r = ins[0]->lumeno({"remove", ins[2]->key});
    ASSERT_EQ(0, r.exit_code) << r.out;
    EXPECT_TRUE(ins[2]->peer_says("ENDED channels=0")) << ins[2]->peer->err();
    // The two who stay must hear of the removal without their own conference ending. The wait for
    // DELETED makes sure the count of ENDED is taken after the removal has reached them.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(ins[i]->peer_says("DELETED " + ins[2]->key)) << ins[i]->peer->err();
        EXPECT_EQ(0, ins[i]->count_in_peer("ENDED"));
    }
    // The starter's manager must have dropped the removed key, while the other remaining
    // participant is still listed as ready.
    r = ins[0]->lumeno({"list"});
    EXPECT_EQ(std::string::npos, r.out.find(ins[2]->key)) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(ins[1]->key + " ready")) << r.out;
}

TEST_F(Conf, ClientStartsTheManagerItself)
{
    Instance one(5);
    // No start_manager call precedes this, so a successful start means that the program got a
    // manager running by itself.
    ASSERT_TRUE(one.start_peer()) << one.peer->err();
    harness::Result r = one.lumeno({"list"});
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("application Lumeno Video")) << r.out;
    // The test holds no process handle for this manager, so it is ended through the quit command;
    // the peer then reports the lost connection.
    EXPECT_EQ(0, one.lumeno({"quit"}).exit_code);
    EXPECT_TRUE(one.peer_says("LOST"));
}

TEST_F(Conf, AProgramItsManagerStartedNeverStartsAnother)
{
    // Outliving the manager that started it, a program gives up: a manager
    // it started now would be nobody's, and would run on for ever.
    Instance one(6);
    // No manager runs for this instance, and the -confmgr argument is the difference from a plain
    // start: with it the program must exit with 1 instead of bringing up a manager.
    harness::Process p({harness::bin_dir() + "/conf_peer", "-confmgr", "5"}, one.env());
    ASSERT_TRUE(p.wait_exit(20000));
    EXPECT_EQ(1, p.exit_code()) << p.err();
    // A failing list shows that no manager was left behind. Should one answer after all, it is
    // told to quit so that it does not outlive the test.
    harness::Result r = one.lumeno({"list"});
    EXPECT_NE(0, r.exit_code) << r.out;
    if (r.exit_code == 0)
        one.lumeno({"quit"});
}

TEST_F(Conf, WithoutAManagerToBeHadInitialisationGivesUp)
{
    Instance one(6);
    // A PATH without the manager: the client tries, waits and gives up.
    std::vector<std::string> env = one.env();
    // rfind with position 0 matches at the very start of the string only, so this replaces the
    // PATH entry and leaves variables that merely contain the text alone.
    for (auto& e : env)
        if (e.rfind("PATH=", 0) == 0)
            e = "PATH=/usr/bin:/bin";
    harness::Process p({harness::bin_dir() + "/conf_peer", "5"}, env);
    ASSERT_TRUE(p.wait_exit(40000));
    EXPECT_EQ(1, p.exit_code());
    EXPECT_NE(std::string::npos, p.err().find("Could not initialize conference")) << p.err();
}

TEST_F(Conf, ManagerDropsAbsurdRecordsAndGoesOn)
{
    Instance one(4);
    ASSERT_TRUE(one.start_manager());
    std::string port = one.mgraddr.substr(one.mgraddr.find('/') + 1);
    const uint32_t absurd[][6] = {
        {0xfffffff0u, 257, 2, 300, 0, 0},          // a 2 GB record
        {0x80000014u, 257, 2, 300, 1, 0},          // a truncated list
        {0x80000018u, 533, 1, 0x7fffffffu, 0, 0},  // a 2 GB text
    };
    // Each record gets a connection of its own, because the manager is expected to close the link
    // on the one before.
    for (const auto& words : absurd) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
        ASSERT_EQ(0, connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
        uint32_t buf[6];
        // The words are written in network byte order, six of four bytes each, which is the 24
        // that write must report.
        for (int i = 0; i < 6; ++i)
            buf[i] = htonl(words[i]);
        ASSERT_EQ(24, write(s, buf, sizeof buf));
        char c;
        // read returns 0 at the end of the stream; an answer from the manager would give 1 and an
        // error -1, and both fail here.
        EXPECT_EQ(0, read(s, &c, 1)) << "the manager closes the link";
        close(s);
    }
    // After all three records the same process must still serve an ordinary command, so closing a
    // bad link may not take the manager down.
    harness::Result r = one.lumeno({"list"});
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_TRUE(one.mgr->running());
}

TEST_F(Conf, ForgedManagerSocketOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of another user";
    Instance one(7);
    // The socket's owner and the user the client runs as: a root client
    // meets a file of nobody, and an unprivileged client one of root.
    struct {
        uid_t owner;
        uid_t client;
    } cases[] = {{65534, 0}, {0, 65534}};
    for (auto& c : cases) {
        // The name carries the uid of the client, not of the owner, so it is the one this client
        // looks up: the second case makes /tmp/.confmgr.65534.N owned by root.
        std::string path =
            "/tmp/.confmgr." + std::to_string(c.client) + "." + std::to_string(one.uid);
        unlink(path.c_str());
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
        ASSERT_EQ(0, bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
        ASSERT_EQ(0, listen(s, 4));
        // Open permissions and a real listener leave the file's owner as the reason for a refusal;
        // otherwise the unprivileged client could fail on access rights alone.
        ASSERT_EQ(0, chmod(path.c_str(), 0777));
        // bind creates the file for the user of this process, so the owner can be set only
        // afterwards.
        ASSERT_EQ(0, chown(path.c_str(), c.owner, c.owner));
        // For client 0 the program is run directly and stays root; otherwise setpriv comes first
        // in argv and runs it under the other uid.
        std::vector<std::string> argv;
        if (c.client != 0)
            argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(c.client),
                    "--regid=" + std::to_string(c.client), "--clear-groups"};
        argv.push_back(harness::bin_dir() + "/conf_peer");
        argv.push_back("5");
        harness::Process p(argv, one.env());
        ASSERT_TRUE(p.wait_exit(20000));
        EXPECT_EQ(1, p.exit_code()) << p.err();
        EXPECT_NE(std::string::npos, p.err().find("not a socket of this user")) << p.err();
        close(s);
        unlink(path.c_str());
    }
}

// The file is the user's own, but the process behind it is not.
TEST_F(Conf, ManagerSocketServedByAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a listener as another user";
    Instance one(3);
    std::string path = "/tmp/.confmgr.0." + std::to_string(one.uid);
    unlink(path.c_str());
    // The child writes one byte when it is listening, and the parent waits for it before touching
    // the file or starting the client.
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    pid_t child = fork();
    if (child == 0) {
        // The group has to be changed first: once the uid is dropped the process no longer has the
        // right to change it.
        if (setgid(65533) != 0 || setuid(65533) != 0)
            _exit(2);
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
        if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(s, 4) != 0)
            _exit(3);
        (void)!write(ready[1], "x", 1);
        // The child never leaves this loop, so it cannot fall through into the rest of the test;
        // the parent ends it with SIGKILL.
        for (;;) {
            int c = accept(s, nullptr, nullptr);
            if (c >= 0)
                close(c);
        }
    }
    char b;
    ASSERT_EQ(1, read(ready[0], &b, 1));
    // Handing the file to root makes its owner match the client, so what is left to tell them
    // apart is the uid of the process that listens.
    ASSERT_EQ(0, chown(path.c_str(), 0, 0));
    harness::Process p({harness::bin_dir() + "/conf_peer", "5"}, one.env());
    EXPECT_TRUE(p.wait_exit(20000));
    EXPECT_EQ(1, p.exit_code()) << p.err();
    EXPECT_NE(std::string::npos, p.err().find("runs as user 65533: refused")) << p.err();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    unlink(path.c_str());
}

// The victim runs unprivileged, as CI's root would pass every check; the
// other user is another unprivileged one.
const uid_t kVictim = 65534;
// The bait table below spells this number out in its expected texts, so the two have to change
// together.
const uid_t kOther = 65533;

// Gives the front part of a command line; the program and its arguments are appended to it. The
// gid is set to the same number, and the supplementary groups are cleared so that none of root's
// stay with the program.
std::vector<std::string> as_user(uid_t u)
{
    std::string n = std::to_string(u);
    return {"/usr/bin/setpriv", "--reuid=" + n, "--regid=" + n, "--clear-groups"};
}

// A directory of the victim's own that nobody else may enter.
std::string private_dir()
{
    // mkdtemp writes the final name over the X's, so the template has to be a writable array. If
    // any step fails the result is an empty string, which the callers check for.
    char t[] = "/tmp/lvrun.XXXXXX";
    if (!mkdtemp(t) || chown(t, kVictim, kVictim) != 0 || chmod(t, 0700) != 0)
        return "";
    return t;
}

// Returns the listening descriptor, or -1 when bind or listen fails, as bind does if the path
// already exists. The caller closes the descriptor and also unlinks the file, because closing
// alone leaves the file in place.
int listening_socket(const std::string& path)
{
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(s, 4) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// A file that cannot be opened reads as an empty string, so comparing with the expected text also
// fails when the file is gone.
std::string contents(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream b;
    b << f.rdbuf();
    return b.str();
}

// Link points to an existing file of the victim's and DanglingLink to a name that does not exist.
// Socket has a process listening behind it, while StaleSocket is just the file left after the
// listener closed.
enum class Bait { File, Link, DanglingLink, Socket, StaleSocket };

// What another user leaves at the manager's name in /tmp before the
// victim's manager starts: the manager serves in its private directory
// and leaves the bait alone, or, without such a directory, refuses and
// names what is there. Nothing is written through a link.
TEST_F(Conf, ManagerNameInTmpTakenByAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two other users";
    struct {
        Bait bait;
        const char* kind;
    } baits[] = {
        {Bait::File, "a file of user 65533"},
        {Bait::Link, "a symbolic link of user 65533"},
        {Bait::DanglingLink, "a symbolic link of user 65533"},
        {Bait::Socket, "a socket of user 65533"},
        {Bait::StaleSocket, "a socket of user 65533"},
    };
    Instance one(5);
    // The manager and the programs run as kVictim here, so the home they use must belong to that
    // user.
    one.home->give_to(kVictim, kVictim);
    std::string tmp = "/tmp/.confmgr." + std::to_string(kVictim) + "." + std::to_string(one.uid);
    std::string target = tmp + ".target";
    for (auto& b : baits) {
        // Every bait is tried twice, with and without a private directory, which makes ten runs on
        // the same two names in /tmp.
        for (bool with_dir : {true, false}) {
            SCOPED_TRACE(std::string(b.kind) + (with_dir ? ", private directory" : ", none"));
            // Remains of the run before would make symlink and bind fail with an existing name.
            // unlink takes away a link itself, not the file it points to.
            unlink(tmp.c_str());
            unlink(target.c_str());
            int live = -1;
            switch (b.bait) {
            case Bait::File:
                std::ofstream(tmp) << "bait";
                break;
            case Bait::Link:
                std::ofstream(target) << "the victim's";
                // The victim may write to this target, so a manager that followed the link would
                // succeed in changing it; the text is compared after the run.
                ASSERT_EQ(0, chown(target.c_str(), kVictim, kVictim));
                ASSERT_EQ(0, symlink(target.c_str(), tmp.c_str()));
                break;
            case Bait::DanglingLink:
                ASSERT_EQ(0, symlink(target.c_str(), tmp.c_str()));
                break;
            case Bait::Socket:
                live = listening_socket(tmp);
                ASSERT_GE(live, 0);
                break;
            case Bait::StaleSocket:
                // Closing the descriptor at once leaves a socket file that nobody listens on.
                close(listening_socket(tmp));
                break;
            }
            // lchown changes the link itself. chown would follow it, giving the victim's target
            // away in one case and failing on the missing target in the other.
            ASSERT_EQ(0, lchown(tmp.c_str(), kOther, kOther));
            struct stat before;
            // lstat looks at the bait and not at a link's target; the inode kept here later shows
            // whether the name was removed and made anew.
            ASSERT_EQ(0, lstat(tmp.c_str(), &before));
            one.runtime_dir = with_dir ? private_dir() : "";
            if (with_dir) {
                ASSERT_FALSE(one.runtime_dir.empty());
                EXPECT_TRUE(one.start_manager("127.0.0.1", as_user(kVictim))) << one.mgr->err();
                // Although it serves in the private directory, the manager must still report the
                // name it could not take and what is there, for example "(it is a file of user
                // 65533".
                EXPECT_NE(std::string::npos, one.mgr->err().find(tmp + " (it is " + b.kind))
                    << one.mgr->err();
                harness::Result r = one.lumeno({"list"}, as_user(kVictim));
                EXPECT_EQ(0, r.exit_code) << r.out << r.err;
                EXPECT_TRUE(one.start_peer(5, as_user(kVictim))) << one.peer->err();
                EXPECT_EQ(0, one.lumeno({"quit"}, as_user(kVictim)).exit_code);
                EXPECT_TRUE(one.mgr->wait_exit(5000));
                // The peer of this run is dropped here, as the next run with a directory starts
                // its own.
                one.peer.reset();
            } else {
                // With no private directory there is nowhere else to serve, so the start must
                // fail, with exit code 1 and a message naming the bait.
                EXPECT_FALSE(one.start_manager("127.0.0.1", as_user(kVictim)));
                EXPECT_TRUE(one.mgr->wait_exit(5000));
                EXPECT_EQ(1, one.mgr->exit_code());
                EXPECT_NE(std::string::npos,
                          one.mgr->err().find("cannot serve on " + tmp + " (it is " + b.kind))
                    << one.mgr->err();
            }
            struct stat after;
            ASSERT_EQ(0, lstat(tmp.c_str(), &after));
            // Same inode and same owner mean that the bait was neither replaced nor taken over,
            // whichever way the run went.
            EXPECT_EQ(before.st_ino, after.st_ino);
            EXPECT_EQ(kOther, after.st_uid);
            if (b.bait == Bait::Link) {
                EXPECT_EQ("the victim's", contents(target));
            }
            if (b.bait == Bait::DanglingLink) {
                // The target was unlinked before the run, so if it exists now something created it
                // by opening the link.
                EXPECT_NE(0, access(target.c_str(), F_OK)) << "made through the link";
            }
            // The listener stays open until now so that the Socket bait is a live one for the
            // whole run.
            if (live >= 0)
                close(live);
            if (with_dir)
                std::filesystem::remove_all(one.runtime_dir);
        }
    }
    unlink(tmp.c_str());
    unlink(target.c_str());
    one.mgr.reset();
}

// A manager serves its private directory and the name in /tmp, so an
// application finds it with or without the directory of its own.
TEST_F(Conf, ApplicationFindsItsManagerWithOrWithoutThePrivateDirectory)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    Instance one(6);
    one.home->give_to(kVictim, kVictim);
    // In the first round the manager has the directory and the application does not; in the second
    // it is the other way round. Either way the name in /tmp is the place they have in common.
    for (bool mgr_dir : {true, false}) {
        SCOPED_TRACE(mgr_dir ? "manager with the directory" : "application with it");
        std::string dir = private_dir();
        ASSERT_FALSE(dir.empty());
        one.runtime_dir = mgr_dir ? dir : "";
        ASSERT_TRUE(one.start_manager("127.0.0.1", as_user(kVictim))) << one.mgr->err();
        // Switching the setting between the two starts is what gives the programs different
        // environments. The quit command below runs with the application's setting, so it too has
        // to find the manager that way.
        one.runtime_dir = mgr_dir ? "" : dir;
        EXPECT_TRUE(one.start_peer(5, as_user(kVictim))) << one.peer->err();
        EXPECT_EQ(0, one.lumeno({"quit"}, as_user(kVictim)).exit_code);
        EXPECT_TRUE(one.mgr->wait_exit(5000));
        one.peer.reset();
        std::filesystem::remove_all(dir);
    }
    one.mgr.reset();
}

// A listener that answers the registration as a manager would, behind a
// socket file of the victim's own: only the process's user gives it away.
TEST_F(Conf, FakeManagerOfAnotherUserIsRefusedByTheApplication)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a listener as another user";
    Instance one(2);
    std::string path = "/tmp/.confmgr." + std::to_string(kVictim) + "." + std::to_string(one.uid);
    for (uid_t faker : {uid_t(0), kOther}) {
        SCOPED_TRACE("fake manager of user " + std::to_string(faker));
        // The file of the previous round is still there and would make bind fail in the child.
        unlink(path.c_str());
        int ready[2];
        ASSERT_EQ(0, pipe(ready));
        pid_t child = fork();
        if (child == 0) {
            // A faker of uid 0 stays the root it was forked as; for the other one the group is
            // dropped before the user.
            if (faker && (setgid(faker) != 0 || setuid(faker) != 0))
                _exit(2);
            int s = listening_socket(path);
            if (s < 0)
                _exit(3);
            (void)!write(ready[1], "x", 1);
            for (;;) {
                int c = accept(s, nullptr, nullptr);
                if (c < 0)
                    continue;
                // The accepted descriptor is put into a UniStr by hand, marked as connected, so
                // that Msg can receive and send on it.
                UniStr conn;
                conn.fd = c;
                conn.connected = 1;
                conn.u_sndaddr = new UNaddr(path.c_str());
                Msg reg;
                if (reg.recv(&conn) != 0)
                    continue;
                // The request is read but not examined: whatever arrives is answered with a
                // registration naming a user, so an application that trusted the socket file would
                // take itself for registered.
                Msg reply(M_REGISTER);
                reply.add(
                    AT_USER, AT_LIST,
                    av_create(AT_LOGIN, AT_STRING, "victim", AT_HOST, AT_STRING, "127.0.0.1", 0),
                    0);
                reply.send(&conn);
                char b;
                // Reading until the client closes keeps the link open, so that a refusal is the
                // application's own decision and not the effect of a hang-up.
                while (read(c, &b, 1) > 0) {
                }
            }
        }
        char b;
        ASSERT_EQ(1, read(ready[0], &b, 1));
        // The file now belongs to the user the application runs as and passes a check of its
        // owner.
        ASSERT_EQ(0, chown(path.c_str(), kVictim, kVictim));
        std::vector<std::string> argv = as_user(kVictim);
        argv.push_back(harness::bin_dir() + "/conf_peer");
        argv.push_back("1");
        harness::Process p(argv, one.env());
        EXPECT_TRUE(p.wait_exit(20000));
        EXPECT_EQ(1, p.exit_code()) << p.err();
        // REGISTERED must be missing as well as the refusal present: the application may not
        // accept the reply first and complain later.
        EXPECT_EQ(std::string::npos, p.err().find("REGISTERED")) << p.err();
        EXPECT_NE(std::string::npos,
                  p.err().find("runs as user " + std::to_string(faker) + ": refused"))
            << p.err();
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(ready[0]);
        close(ready[1]);
    }
    unlink(path.c_str());
}

// The manager's socket is closed to other users, and a process of
// another user that reaches it anyway (the socket opened to everyone) is
// hung up on before it is heard.
TEST_F(Conf, AnApplicationOfAnotherUserIsRefusedByTheManager)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    Instance one(4);
    ASSERT_TRUE(one.start_manager()) << one.mgr->err();
    std::string path = "/tmp/.confmgr.0." + std::to_string(one.uid);
    struct stat st;
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    // The mask 077 picks the permission bits of group and others: mode 0600 leaves 0, while 0755
    // would leave 055 and fail.
    EXPECT_EQ(0u, st.st_mode & 077) << std::oct << st.st_mode;
    // Without this the child could not connect at all, and the manager's own check of the caller
    // would not be reached.
    ASSERT_EQ(0, chmod(path.c_str(), 0777));
    pid_t child = fork();
    if (child == 0) {
        if (setgid(kOther) != 0 || setuid(kOther) != 0)
            _exit(2);
        UniStr app;
        if (app.clnt_create(path.c_str(), -1) != 0)
            _exit(3);
        app.s_timeout_ms = 5000;
        Msg reg(M_REGISTER);
        Msg reply;
        // Exit code 4 means that the manager answered, 0 that sending or receiving failed, as it
        // does after a hang-up. Codes 2 and 3 are kept for a setup that did not get that far, so
        // they do not pass as a refusal.
        _exit(reg.send(&app) == 0 && reply.recv(&app) == 0 ? 4 : 0);
    }
    int status = -1;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // The manager must go on serving its own user, and the refused program must not appear among
    // its applications.
    harness::Result l = one.lumeno({"list"});
    EXPECT_EQ(0, l.exit_code) << l.out << l.err;
    EXPECT_EQ(std::string::npos, l.out.find("application ")) << l.out;
}

}  // namespace
