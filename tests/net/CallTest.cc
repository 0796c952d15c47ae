// Calls as people make them, across three test hosts: every command says
// what happened, and its exit status tells accepted, declined, busy, no
// answer and unreachable apart.

#include <signal.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "manager/MgrProto.h"
#include "net/SockOps.h"
#include "tests/net/TestNet.h"

namespace {

using nettest::TestHost;
using nettest::TestNet;

class Calls : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why = TestNet::unavailable(false);
        if (!why.empty())
            GTEST_SKIP() << "network harness skipped: " << why;
        nettest::NetOptions o;
        o.hosts = 3;
        o.with_x = false;
        o.lifetime_s = 120;
        net = std::make_unique<TestNet>(o);
        ASSERT_TRUE(net->ok()) << net->error();
        ASSERT_TRUE(net->start_participants()) << net->error();
    }

    TestHost& host(int i) { return net->host(i); }
    // The participant's key on host i.
    std::string key(int i) { return "root@" + host(i).addr(); }

    // Until host i's list holds every one of texts; false once the bound
    // is out.
    bool lists(int i, const std::vector<std::string>& texts)
    {
        long long end = sockops::now_ms() + 15000;
        for (;;) {
            last = host(i).lumeno({"list"}).out;
            bool all = true;
            for (const std::string& t : texts)
                all = all && last.find(t) != std::string::npos;
            if (all)
                return true;
            if (sockops::now_ms() >= end)
                return false;
            net->pause(200);
        }
    }

    // Until host i's list no longer holds text.
    bool drops(int i, const std::string& text)
    {
        long long end = sockops::now_ms() + 15000;
        while ((last = host(i).lumeno({"list"}).out).find(text) != std::string::npos) {
            if (sockops::now_ms() >= end)
                return false;
            net->pause(200);
        }
        return true;
    }

    // Host i's manager again, with these further options.
    std::unique_ptr<harness::Process> restart_manager(int i, const std::vector<std::string>& more)
    {
        EXPECT_EQ(0, host(i).lumeno({"quit"}).exit_code);
        std::vector<std::string> argv = {
            harness::bin_dir() + "/lumeno",         "-d", "-a",    host(i).addr(), "-p",
            std::to_string(TestHost::kManagerPort), "-A", "always"};
        argv.insert(argv.end(), more.begin(), more.end());
        auto p = std::make_unique<harness::Process>(host(i).inside(argv), host(i).env());
        EXPECT_TRUE(p->wait_for_stderr("managers reach it at", 1, 15000)) << p->err();
        return p;
    }

    std::unique_ptr<TestNet> net;
    std::string last;
};

// A call, a busy callee, a third called in by a member, everyone listed
// at every member, a removal told to the removed, and the last one told
// the call is over.
TEST_F(Calls, ACallIsHeldAndEveryoneIsTold)
{
    harness::Result r = host(0).lumeno({"start", host(1).mgraddr()});
    EXPECT_EQ(ST_OK, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("added " + key(1) + ": accepted")) << r.out;

    r = host(2).lumeno({"start", host(1).mgraddr()});
    EXPECT_EQ(ST_BUSY, r.exit_code) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(key(1) + " is busy in another call")) << r.out;
    EXPECT_TRUE(lists(2, {"no conference"})) << last;

    r = host(1).lumeno({"add", host(2).mgraddr()});
    EXPECT_EQ(ST_OK, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("added " + key(2) + ": accepted")) << r.out;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(lists(i, {key(0) + " ready", key(1) + " ready", key(2) + " ready"}))
            << "host " << i << ":\n"
            << last;

    r = host(0).lumeno({"remove", key(2)});
    EXPECT_EQ(ST_OK, r.exit_code) << r.out;
    EXPECT_TRUE(lists(2, {"no conference: removed from the call by " + key(0)})) << last;
    EXPECT_TRUE(lists(1, {key(0) + " ready"})) << last;
    EXPECT_EQ(std::string::npos, last.find(key(2))) << last;

    r = host(1).lumeno({"leave"});
    EXPECT_EQ(ST_OK, r.exit_code) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("left conference")) << r.out;
    EXPECT_TRUE(lists(0, {"no conference: the call is over: nobody else is left in it"})) << last;
    r = host(1).lumeno({"leave"});
    EXPECT_EQ(ST_FAILED, r.exit_code) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("not in a call")) << r.out;
}

// A callee that is asked declines, or lets it ring out; a manager that
// is not there cannot be reached. Each outcome has its own status.
TEST_F(Calls, TheCallerLearnsEveryOutcome)
{
    auto asking = restart_manager(2, {"-accept", "ask", "-ring", "5"});
    std::vector<std::string> call = {harness::bin_dir() + "/lumeno", "start", host(2).mgraddr()};

    harness::Process ringing(host(0).inside(call), host(0).env());
    EXPECT_TRUE(lists(2, {key(0) + ") is calling: lumeno accept or lumeno decline"})) << last;
    harness::Result r = host(2).lumeno({"decline"});
    EXPECT_EQ(ST_OK, r.exit_code) << r.out;
    ASSERT_TRUE(ringing.wait_exit(15000));
    EXPECT_EQ(ST_DECLINED, ringing.exit_code()) << ringing.out();
    EXPECT_NE(std::string::npos, ringing.out().find(key(2) + " declined the call"))
        << ringing.out();

    r = host(0).lumeno({"start", host(2).mgraddr()});
    EXPECT_EQ(ST_NOANSWER, r.exit_code) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("no answer from " + key(2))) << r.out;

    harness::Process taken(host(1).inside(call), host(1).env());
    EXPECT_TRUE(lists(2, {key(1) + ") is calling"})) << last;
    r = host(2).lumeno({"accept"});
    EXPECT_EQ(ST_OK, r.exit_code) << r.out;
    ASSERT_TRUE(taken.wait_exit(15000));
    EXPECT_EQ(ST_OK, taken.exit_code()) << taken.out();

    r = host(0).lumeno({"start", host(1).addr() + "/7001"});
    EXPECT_EQ(ST_UNREACHABLE, r.exit_code) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("cannot reach the manager at")) << r.out;
}

}  // namespace

namespace {

using nettest::TestHost;

// People are found by name in their hosts' registries: login@host asks
// that host, a login alone asks every registry on the network, and who
// lists them all. A host that does not answer is said to within a bound.
TEST_F(Calls, PeopleAreCalledByName)
{
    auto carol = restart_manager(2, {"-l", "carol", "-n", "Carol Example"});
    std::string ckey = "carol@" + host(2).addr();
    harness::Result r;
    long long end = sockops::now_ms() + 15000;
    while ((r = host(0).lumeno({"who"})).out.find("Carol Example  " + ckey + "  free") ==
               std::string::npos &&
           sockops::now_ms() < end)
        net->pause(200);
    EXPECT_EQ(ST_OK, r.exit_code) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Carol Example  " + ckey + "  free")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("  " + key(1) + "  free")) << r.out;

    r = host(0).lumeno({"call", "carol"});
    EXPECT_EQ(ST_OK, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("added " + ckey + ": accepted")) << r.out;
    EXPECT_TRUE(lists(0, {ckey + " joining"})) << last;

    // Two of that login answer: the caller is told which, and calls one.
    r = host(2).lumeno({"call", "root"});
    EXPECT_EQ(ST_FAILED, r.exit_code) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("root is on several hosts:")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(key(0))) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(key(1))) << r.out;
    r = host(2).lumeno({"call", key(1)});
    EXPECT_EQ(ST_OK, r.exit_code) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("added " + key(1) + ": accepted")) << r.out;
    r = host(1).lumeno({"who"});
    EXPECT_NE(std::string::npos, r.out.find(ckey + "  in a call")) << r.out;

    struct {
        std::string who;
        int status;
        std::string says;
    } wrong[] = {
        {"nobody@" + host(1).addr(), ST_FAILED, host(1).addr() + " knows no participant nobody"},
        {"nobody", ST_FAILED, "nobody called nobody answers on this network"},
        {"bob@10.99.0.99", ST_UNREACHABLE, "no answer from 10.99.0.99"},
        {"bob@", ST_USAGE, "no such participant bob@"},
        {"b;ob", ST_USAGE, "no such participant b;ob"},
    };
    for (const auto& w : wrong) {
        r = host(0).lumeno({"call", w.who});
        EXPECT_EQ(w.status, r.exit_code) << w.who << ": " << r.out;
        EXPECT_NE(std::string::npos, r.out.find(w.says)) << w.who << ": " << r.out;
    }
    // None of that touched the call.
    EXPECT_TRUE(lists(0, {ckey, key(1)})) << last;

    // A registry's entry for a key of another host is not believed.
    auto liar = restart_manager(1, {"-a", "10.99.0.77"});
    r = host(0).lumeno({"call", "root@" + host(1).addr()});
    EXPECT_EQ(ST_FAILED, r.exit_code) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(host(1).addr() + " knows no participant root"))
        << r.out;
    r = host(0).lumeno({"who"});
    EXPECT_EQ(std::string::npos, r.out.find("10.99.0.77")) << r.out;
}

}  // namespace

namespace {

// A participant that left, or whose program ended, goes back to the
// running call with join, the one who started it too; a call starts the
// participant's program when it is not running.
TEST_F(Calls, OneWhoLeftGoesBackAndTheCallStartsItsProgram)
{
    // Host 1's participant goes with its manager; the new one starts one.
    net->participant(1).proc().signal(SIGKILL);
    auto starts = restart_manager(1, {"-P", harness::bin_dir() + "/net_peer -s 120"});
    harness::Result r = host(0).lumeno({"start", host(1).mgraddr(), host(2).mgraddr()});
    ASSERT_EQ(ST_OK, r.exit_code) << r.out;
    EXPECT_TRUE(lists(1, {"application Lumeno Video"})) << last;
    EXPECT_TRUE(lists(0, {key(0) + " ready", key(1) + " ready", key(2) + " ready"})) << last;

    // A member leaves and goes back.
    EXPECT_EQ(ST_OK, host(2).lumeno({"leave"}).exit_code);
    EXPECT_TRUE(drops(0, key(2))) << last;
    r = host(2).lumeno({"join"});
    EXPECT_EQ(ST_OK, r.exit_code) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("back in conference")) << r.out;
    EXPECT_TRUE(lists(0, {key(2) + " ready"})) << last;

    // A member's program ends: it is out, and join starts it again.
    const std::string said = "application Lumeno Video registered, process ";
    ASSERT_TRUE(starts->wait_for_stderr(said, 1, 15000)) << starts->err();
    pid_t started = std::atoi(starts->err().c_str() + starts->err().find(said) + said.size());
    ASSERT_GT(started, 1);
    kill(started, SIGKILL);
    EXPECT_TRUE(drops(1, "application")) << last;
    EXPECT_TRUE(drops(0, key(1))) << last;
    r = host(1).lumeno({"join"});
    EXPECT_EQ(ST_OK, r.exit_code) << r.out;
    EXPECT_TRUE(lists(0, {key(1) + " ready"})) << last;
    EXPECT_TRUE(lists(1, {key(0) + " ready", key(2) + " ready", "application Lumeno Video"}))
        << last;

    // The one who started it leaves and comes back.
    EXPECT_EQ(ST_OK, host(0).lumeno({"leave"}).exit_code);
    // Its manager stays the hub, relaying for the others meanwhile.
    EXPECT_TRUE(drops(2, "  " + key(0) + " ")) << last;
    EXPECT_TRUE(lists(2, {key(1) + " ready"})) << last;
    r = host(0).lumeno({"join"});
    EXPECT_EQ(ST_OK, r.exit_code) << r.out;
    EXPECT_TRUE(lists(2, {key(0) + " ready", key(2) + " ready here"})) << last;
    // The program the manager started again, for the harness to end.
    size_t second = starts->err().rfind(said);
    if (second != starts->err().find(said))
        kill(std::atoi(starts->err().c_str() + second + said.size()), SIGKILL);
}

}  // namespace

namespace {

// Two participants of one login on one host cannot both take part: the
// second is refused, and the caller, it and the one in the call are told.
TEST_F(Calls, TwoOfOneLoginOnOneHostAreToldSo)
{
    harness::Result r = host(0).lumeno({"start", host(1).mgraddr()});
    ASSERT_EQ(ST_OK, r.exit_code) << r.out;
    std::string login = key(1).substr(0, key(1).find('@'));
    std::vector<std::string> env = host(1).env({"LUMENO_UID=5"});
    harness::Process twin(
        host(1).inside({harness::bin_dir() + "/lumeno", "-d", "-a", host(1).addr(), "-p", "7001",
                        "-l", login, "-A", "always"}),
        env);
    ASSERT_TRUE(twin.wait_for_stderr("managers reach it at", 1, 15000)) << twin.err();

    const std::string said = "two participants with one login on one host: " + key(1);
    r = host(0).lumeno({"add", host(1).addr() + "/7001"});
    EXPECT_NE(ST_OK, r.exit_code) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(said)) << r.out;
    EXPECT_TRUE(twin.wait_for_stderr("a call was refused: " + said, 1, 15000)) << twin.err();
    harness::Result l = harness::run(host(1).inside({harness::bin_dir() + "/lumeno", "list"}), env);
    EXPECT_NE(std::string::npos, l.out.find("no conference: a call was refused: " + said)) << l.out;
    EXPECT_TRUE(lists(1, {"notice: " + said, key(1) + " ready here"})) << last;
}

}  // namespace

namespace {

// The line of host i's list for the participant with key k.
std::string line_of(const std::string& list, const std::string& k)
{
    size_t at = list.find("  " + k + " ");
    return at == std::string::npos ? "" : list.substr(at, list.find('\n', at) - at);
}

// A call starts the participant's family programs that are not running,
// and both take part; an application that registers once the call runs
// hears of it and of everyone there, as if it had been running; every
// member's list shows each participant's name and what its programs
// said of their media.
TEST_F(Calls, TheCallStartsTheFamilyAndLateComersCatchUp)
{
    net->participant(1).proc().signal(SIGKILL);
    const std::string bin = harness::bin_dir();
    auto starts = restart_manager(1, {"-n", "Bob Example", "-P", bin + "/net_peer -s 120", "-audio",
                                      bin + "/lumenoaud -confmgr -source tone:440"});
    harness::Result r = host(0).lumeno({"start", host(1).mgraddr()});
    ASSERT_EQ(ST_OK, r.exit_code) << r.out;
    EXPECT_TRUE(lists(1, {"application Lumeno Video", "application Lumeno Audio"})) << last;
    EXPECT_TRUE(lists(0, {key(1) + " ready " + host(1).mgraddr() + " sending video (Bob Example)"}))
        << last;

    // The audio program started by hand on host 0, in the running call.
    harness::Process late(host(0).inside({bin + "/lumenoaud", "-source", "tone:660"}),
                          host(0).env());
    ASSERT_TRUE(late.wait_catches(SIGUSR2, 15000)) << late.err();
    std::string dump;
    for (int n = 1; n <= 60; ++n) {
        late.signal(SIGUSR2);
        ASSERT_TRUE(late.wait_for_stderr("AudioApp::dump_end", n, 5000)) << late.err();
        size_t from = late.err().rfind("AudioApp::in_conf=");
        dump = late.err().substr(from == std::string::npos ? 0 : from);
        size_t peer = dump.find("AudioApp::peer=" + key(1) + " ");
        size_t opened = dump.find(" opened=", peer);
        if (dump.find("AudioApp::in_conf=1") == 0 && peer != std::string::npos &&
            opened != std::string::npos && std::atoi(dump.c_str() + opened + 8) > 0)
            break;
        net->pause(250);
    }
    EXPECT_EQ(0u, dump.find("AudioApp::in_conf=1")) << late.err();
    EXPECT_NE(std::string::npos, dump.find("AudioApp::peer=" + key(1) + " state=protected"))
        << late.err();
    EXPECT_EQ(std::string::npos, dump.find(" opened=0 ")) << dump;

    // Its microphone muted and on again: the others' lists follow.
    // Until host i's line for participant k holds text, or no longer does.
    auto says = [&](const std::string& text, bool yes, int i = 1, int k = 0) {
        long long end = sockops::now_ms() + 15000;
        while ((line_of(last = host(i).lumeno({"list"}).out, key(k)).find(text) !=
                std::string::npos) != yes &&
               sockops::now_ms() < end)
            net->pause(200);
        return (line_of(last, key(k)).find(text) != std::string::npos) == yes;
    };
    late.signal(SIGUSR1);
    EXPECT_TRUE(says(" sending video audio muted", true)) << last;
    late.signal(SIGUSR1);
    EXPECT_TRUE(says("audio muted", false)) << last;
    EXPECT_TRUE(says(" sending video", true)) << last;

    // A participant in the call by audio alone, whose video program is
    // started by hand: it joins, and the members see its video come.
    net->participant(2).proc().signal(SIGKILL);
    auto audio_only = restart_manager(2, {"-P", "", "-audio", bin + "/lumenoaud -confmgr"});
    r = host(0).lumeno({"add", host(2).mgraddr()});
    ASSERT_EQ(ST_OK, r.exit_code) << r.out;
    EXPECT_TRUE(lists(0, {key(2) + " ready"})) << last;
    EXPECT_EQ(std::string::npos, line_of(last, key(2)).find("sending video")) << last;
    harness::Process video(host(2).inside({bin + "/net_peer", "-s", "120"}), host(2).env());
    EXPECT_TRUE(says(" sending video", true, 1, 2)) << last;

    // Its video program gone while its audio program stays: it is still in
    // the call, but sends no video any more.
    video.signal(SIGKILL);
    EXPECT_TRUE(says(" sending video", false, 1, 2)) << last;
    EXPECT_NE(std::string::npos, line_of(last, key(2)).find(" ready")) << last;
}

}  // namespace
