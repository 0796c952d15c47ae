// The registry against hostile callers: an unprivileged local user
// (nobody) and another host, against a registry of its own on a test
// host (a network namespace with rpcbind forwarding on, as the README
// asks for broadcasts).

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conf/Registry.h"
#include "conf/tests/Services.h"
#include "net/tests/Netns.h"
#include "tests/harness/Process.h"

namespace {

const char kSetpriv[] = "/usr/bin/setpriv";
const uid_t kNobody = 65534, kDaemon = 1;

const std::string kHostScript = std::string(conftest::kTestHostServices) + R"(
echo SERVICES UP >&2
trap 'kill $P2 $P1 2>/dev/null; wait; exit 0' TERM
wait
)";

std::string trim(const std::string& s)
{
    size_t e = s.find_last_not_of("\n ");
    return e == std::string::npos ? "" : s.substr(0, e + 1);
}

class Guard : public ::testing::Test {
protected:
    void SetUp() override
    {
        NETNS_REQUIRED();
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to act as other users";
        if (access("/usr/sbin/rpcbind", X_OK) != 0 || access("/usr/bin/unshare", X_OK) != 0 ||
            access(kSetpriv, X_OK) != 0)
            GTEST_SKIP() << "rpcbind, unshare or setpriv missing";
        link = std::make_unique<nettest::Link>();
        ASSERT_TRUE(link->ok());
        host = std::make_unique<harness::Process>(
            std::vector<std::string>{"/usr/sbin/ip", "netns", "exec", link->b.name(), "unshare",
                                     "--mount", "--propagation", "private", "/bin/sh", "-c",
                                     kHostScript},
            std::vector<std::string>{"BIN=" + harness::bin_dir()});
        ASSERT_TRUE(host->wait_for_stderr("SERVICES UP", 1, 20000)) << host->err();
    }
    void TearDown() override
    {
        holders.clear();
        if (host) {
            host->signal(SIGTERM);
            host->wait_exit(5000);
        }
        host.reset();
        link.reset();
    }

    // regcall's argv on the registry's host (or the other one) as uid.
    std::vector<std::string> argv(uid_t uid, const std::vector<std::string>& args,
                                  bool other_host = false)
    {
        std::vector<std::string> v = {"/usr/sbin/ip", "netns", "exec",
                                      other_host ? link->a.name() : link->b.name()};
        if (uid != 0)
            v.insert(v.end(), {kSetpriv, "--reuid=" + std::to_string(uid),
                               "--regid=" + std::to_string(uid), "--clear-groups"});
        v.push_back(harness::bin_dir() + "/regcall");
        v.insert(v.end(), args.begin(), args.end());
        return v;
    }
    std::string call(uid_t uid, const std::vector<std::string>& args, bool other_host = false)
    {
        harness::Result r = harness::run(argv(uid, args, other_host), {}, 60000);
        return trim(r.out);
    }
    // A regcall that keeps running once it has done its part; its result.
    std::string start_holder(uid_t uid, const std::vector<std::string>& args)
    {
        holders.push_back(
            std::make_unique<harness::Process>(argv(uid, args), std::vector<std::string>{}));
        harness::Process& p = *holders.back();
        if (!p.wait_for_stderr("READY ", 1, 30000))
            return "";
        size_t at = p.err().find("READY ") + 6;
        return p.err().substr(at, p.err().find('\n', at) - at);
    }
    // A process of uid that publishes and keeps running.
    void hold(uid_t uid, const std::string& login, int chnl, const std::string& value)
    {
        EXPECT_EQ("1", start_holder(uid, {"hold", login, std::to_string(chnl), value}))
            << login << ": " << holders.back()->err();
    }
    bool registry_answers() { return call(0, {"version"}).find("Zuvazove_voz") == 0; }

    std::unique_ptr<nettest::Link> link;
    std::unique_ptr<harness::Process> host;
    std::vector<std::unique_ptr<harness::Process>> holders;
};

TEST_F(Guard, AnotherUsersEntryCannotBeChangedOrRemoved)
{
    hold(0, "root.1", 0, "root/1");
    pid_t root_pid = holders.back()->pid();
    // The holder runs regcall under ip netns exec, which execs in place.
    std::string rp = std::to_string(root_pid);
    struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"overwrite with the own pid", {"set", "root.1", "0"}},
        {"overwrite in the owner's name", {"set", "root.1", "0", "0", rp}},
        {"publish for a process of root", {"set", "nobody.1", "0", "0", rp}},
        {"publish for pid 0", {"set", "nobody.1", "1", "0", "0"}},
        {"publish for pid 1", {"set", "nobody.1", "2", "0", "1"}},
        {"unset", {"unset", "root.1", "0"}},
        {"unsetx", {"unsetx", "root.1", "0", "root/1"}},
        {"unsetp", {"unsetp", rp}},
    };
    for (auto& c : cases)
        EXPECT_EQ("0", call(kNobody, c.args)) << c.what;
    EXPECT_EQ("root/1", call(kNobody, {"get", "root.1", "0"}));
    EXPECT_EQ("0", call(0, {"count", "nobody.1"}));
    // What is nobody's own stays nobody's to change.
    EXPECT_EQ("1", call(kNobody, {"set", "nobody.2", "0"}));
    EXPECT_EQ("1", call(0, {"set", "root.pid0", "0", "0", "0"}));
    EXPECT_EQ("1", call(0, {"unset", "root.pid0", "0"}));
}

TEST_F(Guard, OnlyRootOrTheRegistrysOwnUserStopsOrCleansIt)
{
    EXPECT_EQ("-1", call(kNobody, {"clean"}));
    EXPECT_EQ("-1", call(kNobody, {"kill"}));
    EXPECT_TRUE(registry_answers());
    EXPECT_EQ("0", call(0, {"clean"}));
    EXPECT_EQ("0", call(0, {"kill"}));
    for (int i = 0; i < 50 && registry_answers(); ++i)
        usleep(100000);
    EXPECT_FALSE(registry_answers());
}

TEST_F(Guard, AFloodIsBoundedAndOthersStillPublish)
{
    struct {
        const char* what;
        int sets, attributes;
    } cases[] = {{"many small", 600, 0}, {"fewer of 300 attributes", 300, 300}};
    for (auto& c : cases) {
        hold(kNobody, "nobody.flood", 0, "n/1");
        int took = std::stoi(
            call(kNobody, {"flood", std::to_string(c.sets), std::to_string(c.attributes)}));
        EXPECT_LT(took, c.sets) << c.what;
        EXPECT_GT(took, 0) << c.what;
        hold(0, "root.after", 0, "r/1");
        hold(kDaemon, "daemon.after", 0, "d/1");
        holders.clear();
    }
}

// An ended process's entries go, also while its parent has not yet
// collected its exit.
TEST_F(Guard, EntriesOfEndedProcessesGo)
{
    EXPECT_EQ("1", call(kNobody, {"set", "nobody.gone", "0"}));
    hold(kNobody, "nobody.zombie", 0, "z/1");
    holders.back()->signal(SIGKILL);
    for (const char* login : {"nobody.gone", "nobody.zombie"}) {
        std::string n;
        for (int i = 0; i < 50 && (n = call(0, {"count", login})) != "0"; ++i)
            usleep(100000);
        EXPECT_EQ("0", n) << login;
    }
}

TEST_F(Guard, ConnectionsHeldOpenDoNotKeepOthersOut)
{
    EXPECT_EQ("200", start_holder(kNobody, {"hog", "200"}));
    hold(0, "root.busy", 0, "r/1");
    EXPECT_EQ("r/1", call(0, {"get", "root.busy", "0"}));
}

// Another host reaches the registry only through questions: neither a
// datagram to its port nor a call forwarded by the host's binder changes
// or stops it.
TEST_F(Guard, AnotherHostCannotChangeOrStopItThroughTheBinder)
{
    std::string b = link->addr_b;
    std::string set = call(0, {"callit", b, "4", "remote.1", "0"}, true);
    EXPECT_EQ(std::string::npos, set.find("res=1")) << set;
    EXPECT_EQ("none", call(0, {"-h", b, "get", "remote.1", "0"}, true));
    EXPECT_EQ("0", call(0, {"-h", b, "udpset", "remote.2", "0"}, true));
    // Nor does a datagram from the host itself, where the binder forwards from.
    EXPECT_EQ("0", call(0, {"udpset", "local.udp", "0"}));
    call(0, {"callit", b, "12", "remote.1", "0"}, true);
    EXPECT_TRUE(registry_answers());
    // Questions still travel both ways.
    hold(0, "root.seen", 1, "seen/1");
    EXPECT_EQ("seen/1", call(0, {"-h", b, "get", "root.seen", "1"}, true));
}

}  // namespace
