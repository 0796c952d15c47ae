// Conferences across test hosts: two network namespaces on a veth link,
// each with its own rpcbind (in a mount namespace of its own, so its
// socket file is private), registry, manager and participant.

#include <arpa/inet.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "conf/ConfClient.h"
#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "conf/Prog.h"
#include "conf/Registry.h"
#include "conf/tests/Conference.h"
#include "conf/tests/LimitClient.h"
#include "conf/tests/Services.h"
#include "net/UniStr.h"
#include "net/tests/Netns.h"
#include "tests/harness/Process.h"
#include "tests/harness/ScratchHome.h"
#include "tests/net/NsKill.h"

namespace {

// Everything of one test host runs under one shell in the namespace, so
// that the programs share the mount namespace that holds rpcbind's socket.
const std::string kHostScript = std::string(conftest::kTestHostServices) + R"(
"$BIN/lumeno" -d -a "$ADDR" -A always & P3=$!
i=0; until [ -S "$SOCK" ]; do i=$((i+1)); [ $i -gt 50 ] && exit 6; sleep 0.1; done
"$BIN/conf_peer" 40 & P4=$!
trap 'kill $P4 $P3 $P2 $P1 2>/dev/null; wait; exit 0' TERM
wait
)";

class Host {
public:
    Host(const nettest::Netns& ns, const std::string& addr, int uid)
        : ns_(ns), addr_(addr), uid_(uid)
    {
        std::string sock = "/tmp/.confmgr." + std::to_string(geteuid()) + "." + std::to_string(uid);
        unlink(sock.c_str());
        proc = std::make_unique<harness::Process>(
            std::vector<std::string>{"/usr/sbin/ip", "netns", "exec", ns.name(), "unshare",
                                     "--mount", "--propagation", "private", "/bin/sh", "-c",
                                     kHostScript},
            env({"BIN=" + harness::bin_dir(), "ADDR=" + addr, "SOCK=" + sock}));
    }
    ~Host()
    {
        proc->signal(SIGTERM);
        proc->wait_exit(5000);
    }
    std::vector<std::string> env(std::vector<std::string> more = {}) const
    {
        const char* path = getenv("PATH");
        // The manager keeps its key pair and known peers in a home of
        // the test's own.
        more.push_back("HOME=" + home_.path());
        more.push_back(home_.env());
        more.push_back("LUMENO_UID=" + std::to_string(uid_));
        more.push_back("LUMENO_LOGIN");
        more.push_back("PATH=" + harness::bin_dir() + ":" + (path ? path : "/usr/bin:/bin"));
        return more;
    }
    std::string mgraddr()
    {
        proc->wait_for_stderr("managers reach it at ", 1, 10000);
        const std::string& e = proc->err();
        size_t p = e.find("managers reach it at ");
        if (p == std::string::npos)
            return "";
        p += 21;
        return e.substr(p, e.find('\n', p) - p);
    }
    std::string key() const
    {
        return std::string(getpwuid(geteuid())->pw_name) + "." + std::to_string(uid_) + "@" + addr_;
    }
    harness::Result lumeno(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"/usr/sbin/ip", "netns", "exec", ns_.name(),
                                         harness::bin_dir() + "/lumeno"};
        argv.insert(argv.end(), args.begin(), args.end());
        return harness::run(argv, env(), 15000);
    }
    bool says(const std::string& s, int ms = 10000) { return proc->wait_for_stderr(s, 1, ms); }

    std::unique_ptr<harness::Process> proc;

private:
    const nettest::Netns& ns_;
    harness::ScratchHome home_;
    std::string addr_;
    int uid_;
};

class Hosts : public ::testing::Test {
protected:
    void SetUp() override
    {
        NETNS_REQUIRED();
        if (access("/usr/sbin/rpcbind", X_OK) != 0 || access("/usr/bin/unshare", X_OK) != 0)
            GTEST_SKIP() << "rpcbind or unshare missing";
        conftest::use_built_programs();
        link = std::make_unique<nettest::Link>();
        ASSERT_TRUE(link->ok());
        int base = 40000 + static_cast<int>(getpid() % 9000) * 2;
        a = std::make_unique<Host>(link->a, link->addr_a, base);
        b = std::make_unique<Host>(link->b, link->addr_b, base + 1);
        ASSERT_TRUE(a->says("REGISTERED", 20000)) << a->proc->err();
        ASSERT_TRUE(b->says("REGISTERED", 20000)) << b->proc->err();
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        link.reset();
    }
    void expect_exchange()
    {
        for (int ch = 0; ch < 2; ++ch) {
            std::string c = std::to_string(ch);
            EXPECT_TRUE(a->says("RECV " + c + " " + b->key() + " ch" + c + " from " + b->key()))
                << a->proc->err();
            EXPECT_TRUE(b->says("RECV " + c + " " + a->key() + " ch" + c + " from " + a->key()))
                << b->proc->err();
        }
    }

    std::unique_ptr<nettest::Link> link;
    std::unique_ptr<Host> a, b;
};

TEST_F(Hosts, ConferenceAcrossTwoHostsAndTheNetworkWideCount)
{
    std::string peer = b->mgraddr();
    ASSERT_FALSE(peer.empty());
    harness::Result r = a->lumeno({"start", peer});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    expect_exchange();

    // Both registries answer the broadcast; each counts once.
    nettest::Enter in(link->a);
    ASSERT_TRUE(in.ok());
    Attribute* key = av_create(AT_CHANNEL, AT_INTEGER, 0, AT_PROGNAME, AT_STRING, kVideoName, 0);
    EXPECT_EQ(2, registry_find(key));
    av_destroy(key);
    // A broadcast exist stops at the registry that has the entry.
    std::string blogin = b->key().substr(0, b->key().find('@'));
    key = av_create(AT_LOGIN, AT_STRING, blogin.c_str(), AT_CHANNEL, AT_INTEGER, 1, 0);
    EXPECT_TRUE(registry_exist(nullptr, key));
    av_destroy(key);
    key = av_create(AT_LOGIN, AT_STRING, "nobody.anywhere", 0);
    EXPECT_FALSE(registry_exist(nullptr, key));

    // Another host may read a registry but not change it.
    unsigned long other = inet_addr(link->addr_b.c_str());
    Attribute* value = av_create(AT_ADDR, AT_STRING, "1.2.3.4/5", 0);
    EXPECT_FALSE(registry_set(&other, key, value));
    EXPECT_FALSE(registry_unsetp(&other, 1));
    EXPECT_EQ(-1, registry_kill(&other));
    Registry* theirs = registry_dump(&other);
    EXPECT_NE(nullptr, theirs);
    registry_freelist(theirs);
    av_destroy(value);
    av_destroy(key);

    Prog prog(kVideoName, kFamilyVersion, 1, "lumenovid", 1);
    char site[] = "/tmp/maxprocXXXXXX";
    int fd = mkstemp(site);
    ASSERT_GE(fd, 0);
    struct {
        const char* max;
        int limited;
    } cases[] = {{"2", 2}, {"3", 0}};
    for (auto& c : cases) {
        std::string text = std::string("LumenoVideo.MaxProc: ") + c.max + "\n";
        ASSERT_EQ(static_cast<ssize_t>(text.size()), pwrite(fd, text.data(), text.size(), 0));
        ConfClient client(&prog);
        ASSERT_EQ(0, client.resource(site));
        EXPECT_EQ(c.limited, client.limit_proc("LumenoVideo", 0)) << c.max;

        // As the video program asks it: off the loop, which keeps its
        // timers, while the manager's next message waits for the decision.
        LimitClient off;
        ASSERT_EQ(0, off.resource(site));
        UniStr* mgr = off.manager();
        ASSERT_NE(nullptr, mgr);
        Msg started(M_STARTED);
        ASSERT_EQ(0, started.send(mgr));
        Msg next(M_DISPLAY);
        next.add(AT_TEXT, AT_STRING, "next", 0);
        ASSERT_EQ(0, next.send(mgr));
        ASSERT_TRUE(off.run_until_decided(10000)) << c.max;
        off.run_for(300);
        ASSERT_EQ(1u, off.decisions.size());
        EXPECT_EQ(c.limited, off.decisions[0].limited) << c.max;
        EXPECT_GT(off.decisions[0].ticks_before, 5) << "the timers stopped while the count was out";
        EXPECT_EQ(1u, off.decisions[0].events_before) << "a message overtook the decision";
        EXPECT_EQ((std::vector<int>{CE_STARTED, CE_MESSAGE}), off.events);
    }
    close(fd);
    unlink(site);
}

TEST_F(Hosts, MulticastConferenceJoinsTheSessionsGroup)
{
    std::string peer = b->mgraddr();
    ASSERT_FALSE(peer.empty());
    harness::Result r = a->lumeno({"start", "-t", "1", "-i", "305419896:5000", peer});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_TRUE(a->says("MADDR 226.52.86.120/5001/1")) << a->proc->err();
    EXPECT_TRUE(b->says("MADDR 226.52.86.120/5001/1")) << b->proc->err();
    expect_exchange();
    for (const nettest::Netns* ns : {&link->a, &link->b}) {
        harness::Result igmp = harness::run(
            {"/usr/sbin/ip", "netns", "exec", ns->name(), "cat", "/proc/net/igmp"}, {});
        // The group as the kernel prints it: the address's bytes read as a
        // little-endian word.
        EXPECT_NE(std::string::npos, igmp.out.find("785634E2")) << igmp.out;
    }
}

// One test host on a loopback of its own: rpcbind and the registry in a
// network and mount namespace of their own, managers and participants
// entered into both, so that a registry a participant starts is the
// host's. SIGUSR1 to the host kills the registry it started.
const std::string kLoopbackHost = std::string(conftest::kTestHostServices) + R"(
echo "HOST $$" >&2
trap 'kill -KILL $P2' USR1
trap 'kill $P2; wait $P2; "$BIN/Zuvazove_voz" & P2=$!' USR2
trap 'kill $P2 $P1 2>/dev/null; exit 0' TERM
while :; do sleep 1 & wait $!; done
)";

// A host with no binder at all: its own /run, so that nothing it starts
// reaches this machine's binder through the socket file there.
const std::string kBareHost = R"(
mount -t tmpfs tmpfs /run || exit 3
echo "HOST $$" >&2
trap 'exit 0' TERM
while :; do sleep 1 & wait $!; done
)";

class LoopbackHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        NETNS_REQUIRED();
        for (const char* p : {"/usr/sbin/rpcbind", "/usr/bin/unshare", "/usr/bin/nsenter"})
            if (access(p, X_OK) != 0)
                GTEST_SKIP() << p << " missing";
        conftest::use_built_programs();
        ns = std::make_unique<nettest::Netns>();
        ASSERT_TRUE(ns->ok());
        prefix = {"/usr/sbin/ip", "netns", "exec", ns->name()};
    }
    void TearDown() override
    {
        ins.clear();
        if (host) {
            host->signal(SIGTERM);
            host->wait_exit(5000);
        }
        // Registries the participants started, detached from them.
        if (ns)
            nettest::kill_everything_in(ns->name());
        host.reset();
        ns.reset();
    }
    void start_services(const std::string& script = kLoopbackHost)
    {
        host = std::make_unique<harness::Process>(
            std::vector<std::string>{"/usr/sbin/ip", "netns", "exec", ns->name(), "unshare",
                                     "--mount", "--propagation", "private", "/bin/sh", "-c",
                                     script},
            std::vector<std::string>{"BIN=" + harness::bin_dir()});
        ASSERT_TRUE(host->wait_for_stderr("HOST ", 1, 15000)) << host->err();
        const std::string& e = host->err();
        size_t p = e.find("HOST ") + 5;
        prefix = {"/usr/bin/nsenter", "-t", e.substr(p, e.find('\n', p) - p), "-m", "-n", "--"};
    }
    conftest::Instance* join(int slot)
    {
        ins.push_back(std::make_unique<conftest::Instance>(slot));
        conftest::Instance* i = ins.back().get();
        EXPECT_TRUE(i->start_manager("127.0.0.1", prefix)) << i->mgr->err();
        EXPECT_TRUE(i->start_peer(40, prefix)) << i->peer->err();
        return i;
    }
    void expect_exchange(conftest::Instance* a, conftest::Instance* b)
    {
        for (int ch = 0; ch < 2; ++ch) {
            std::string c = std::to_string(ch);
            EXPECT_TRUE(
                a->peer_says("RECV " + c + " " + b->key + " ch" + c + " from " + b->key, 15000))
                << a->peer->err();
            EXPECT_TRUE(
                b->peer_says("RECV " + c + " " + a->key + " ch" + c + " from " + a->key, 15000))
                << b->peer->err();
        }
    }

    std::unique_ptr<nettest::Netns> ns;
    std::unique_ptr<harness::Process> host;
    std::vector<std::string> prefix;
    std::vector<std::unique_ptr<conftest::Instance>> ins;
};

// The registry dies in the middle of a conference, or is stopped and
// started again empty (which answers like the old one): each participant
// notices, starts it again when it is missing and gives its entries back,
// so that one who joins later still reaches everybody.
TEST_F(LoopbackHost, RegistryLostMidConferenceComesBackForLateJoiners)
{
    struct Case {
        const char* what;
        int signal;
    } cases[] = {{"killed", SIGUSR1}, {"restarted empty", SIGUSR2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case on a host of its own.
        if (&k != cases) {
            TearDown();
            SetUp();
        }
        start_services();
        conftest::Instance* a = join(0);
        conftest::Instance* b = join(1);
        harness::Result r = a->lumeno({"start", b->mgraddr}, prefix);
        ASSERT_EQ(0, r.exit_code) << r.out << r.err;
        expect_exchange(a, b);

        host->signal(k.signal);
        for (conftest::Instance* i : {a, b})
            EXPECT_TRUE(i->peer_says("REGISTRY 1 given_back=2", 20000)) << i->peer->err();

        conftest::Instance* c = join(2);
        r = a->lumeno({"add", c->mgraddr}, prefix);
        ASSERT_EQ(0, r.exit_code) << r.out << r.err;
        expect_exchange(c, a);
        expect_exchange(c, b);
        EXPECT_EQ(0, c->count_in_peer(" -1\n")) << c->peer->err();
    }
}

// Participants that join a conference while the registry is gone start
// it and publish into it.
TEST_F(LoopbackHost, JoinerStartsAMissingRegistry)
{
    start_services();
    conftest::Instance* a = join(0);
    conftest::Instance* b = join(1);
    host->signal(SIGUSR1);
    harness::Result r = a->lumeno({"start", b->mgraddr}, prefix);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    for (conftest::Instance* i : {a, b})
        EXPECT_TRUE(i->peer_says("LISTEN 0 0")) << i->peer->err();
    expect_exchange(a, b);
}

// Without any binder on the host the participant still opens its
// channels and becomes ready, and says why nobody can find it.
TEST_F(LoopbackHost, WithoutABinderTheParticipantSaysSo)
{
    start_services(kBareHost);
    conftest::Instance* a = join(0);
    conftest::Instance* b = join(1);
    harness::Result r = a->lumeno({"start", b->mgraddr}, prefix);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    for (conftest::Instance* i : {a, b}) {
        EXPECT_TRUE(i->peer_says("LISTEN 0 0")) << i->peer->err();
        EXPECT_TRUE(i->peer_says("REGISTRY -1 given_back=0", 10000)) << i->peer->err();
    }
}

// The host's registry hangs (stopped) while a participant opens its
// channels and closes one: the loop goes on meanwhile, and once the
// registry runs again it has taken the changes in the order made.
const std::string kStoppableRegistry = std::string(conftest::kTestHostServices) + R"(
echo "HOST $$" >&2
echo "REGISTRY $P2" >&2
trap 'kill -CONT $P2; kill $P2 $P1 2>/dev/null; exit 0' TERM
while :; do sleep 1 & wait $!; done
)";

TEST_F(LoopbackHost, HungRegistryHoldsNoPublishUp)
{
    start_services(kStoppableRegistry);
    // The host says its own pid before the registry's.
    ASSERT_TRUE(host->wait_for_stderr("REGISTRY ", 1, 15000)) << host->err();
    const std::string& e = host->err();
    size_t p = e.find("REGISTRY ");
    ASSERT_NE(std::string::npos, p) << e;
    pid_t reg = static_cast<pid_t>(std::stol(e.substr(p + 9)));
    ASSERT_GT(reg, 1);

    nettest::Enter in(*ns);
    ASSERT_TRUE(in.ok());
    unsigned long saved = ConfAppl::local_addr;
    ConfAppl::local_addr = htonl(INADDR_LOOPBACK);
    {
        LimitClient c;
        c.make_me();
        ASSERT_EQ(0, kill(reg, SIGSTOP));
        std::atomic<bool> resumed{false};
        std::thread cont([&] {
            usleep(1500 * 1000);
            resumed = true;
            kill(reg, SIGCONT);
        });
        EXPECT_EQ(0, c.c_me->listen(0, CP_UDP, nullptr, -1));
        EXPECT_EQ(0, c.c_me->listen(1, CP_TCP, nullptr, -1));
        c.del_channel(0);
        while (!resumed)
            c.run_for(50);
        int ticks_during = c.ticks;
        cont.join();
        EXPECT_GT(ticks_during, 5) << "the timers stopped while the registry hung";

        auto listed = [&c](int chnl) {
            Registry* r = c.list_registry(c.c_me, chnl);
            bool there = r != nullptr;
            registry_freelist(r);
            return there;
        };
        bool settled = false;
        for (int i = 0; i < 50 && !settled; ++i) {
            c.run_for(200);
            settled = listed(1) && !listed(0);
        }
        EXPECT_TRUE(settled) << "channel 1 published, channel 0 published and taken back";
    }
    ConfAppl::local_addr = saved;
}

}  // namespace
