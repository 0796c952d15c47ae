// Managers meet only through TLS with pinned certificates, join a call
// only when their participant accepts it, and never wait on a link.
// Hostile ends are a plain socket and mgr_rogue, a manager that lies
// about whom it speaks for.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conf/MgrPath.h"
#include "conf/Msg.h"
#include "conf/tests/Conference.h"
#include "conf/tests/Services.h"
#include "manager/MgrProto.h"
#include "manager/tests/Dial.h"
#include "net/Tcp.h"
#include "net/UniStr.h"

using conftest::Instance;

namespace {

class Trust : public ::testing::Test {
protected:
    void SetUp() override { REGISTRY_REQUIRED(); }

    Instance& add(int slot, const std::string& accept = "always")
    {
        ins.push_back(std::make_unique<Instance>(slot));
        ins.back()->accept = accept;
        EXPECT_TRUE(ins.back()->start_manager()) << ins.back()->mgr->err();
        EXPECT_TRUE(ins.back()->start_peer()) << ins.back()->peer->err();
        return *ins.back();
    }

    // A rogue manager with a key pair of its own, at the end of argv.
    std::unique_ptr<harness::Process> rogue(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {harness::bin_dir() + "/mgr_rogue",
                                         rogue_home.path() + "/rogue.pem"};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<harness::Process>(argv, std::vector<std::string>{});
    }

    // A rogue's call to v that claims claim: v declines it as the
    // participant named as.
    void expect_declined(Instance& v, const std::string& claim, const std::string& as)
    {
        auto r = rogue({"connect", v.mgraddr, claim, "127.0.0.1/9", "join", "wait", "3000"});
        EXPECT_TRUE(wait_out(*r, "DONE")) << r->out() << r->err();
        EXPECT_NE(std::string::npos, r->out().find("GOT " + std::to_string(MM_LEAVE))) << r->out();
        EXPECT_TRUE(v.mgr->wait_for_stderr("a call from " + as + " declined", 1, 5000))
            << v.mgr->err();
    }

    // The port a listening rogue wrote to portfile, once it has.
    static std::string port_in(const std::string& portfile)
    {
        std::string port;
        for (int i = 0; i < 100 && port.empty(); ++i) {
            usleep(100000);
            std::ifstream(portfile) >> port;
        }
        return port;
    }

    static bool wait_out(harness::Process& p, const std::string& s, int ms = 15000)
    {
        for (int i = 0; i < ms / 100 && p.out().find(s) == std::string::npos; ++i)
            if (!p.wait_for_stderr("\x01never", 1, 100) && !p.running())
                break;
        return p.out().find(s) != std::string::npos;
    }

    harness::ScratchHome rogue_home;
    std::vector<std::unique_ptr<Instance>> ins;
};

// The key pair is made on the first start, closed to everyone else, and
// the same on the next; a key file that others may read is refused.
TEST_F(Trust, TheKeyPairIsMadeOnFirstStartKeptAndPrivate)
{
    ins.push_back(std::make_unique<Instance>(0));
    Instance& a = *ins.back();
    auto fingerprint = [&a] {
        std::string out = a.lumeno({"list"}).out;
        size_t at = out.find("\ncertificate ");
        return at == std::string::npos ? "" : out.substr(at + 13, out.find('\n', at + 1) - at - 13);
    };
    ASSERT_TRUE(a.start_manager()) << a.mgr->err();
    std::string first = fingerprint();
    EXPECT_FALSE(first.empty()) << a.mgr->err();
    std::string dir = a.home->path() + "/.config/lumeno";
    std::string keyfile = dir + "/identity." + std::to_string(a.uid) + ".pem";
    struct stat st;
    ASSERT_EQ(0, stat(dir.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    ASSERT_EQ(0, lstat(keyfile.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    for (mode_t mode : {0600, 0640}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(0, a.lumeno({"quit"}).exit_code);
        ASSERT_TRUE(a.mgr->wait_exit(5000));
        ASSERT_EQ(0, chmod(keyfile.c_str(), mode));
        if (mode == 0600) {
            ASSERT_TRUE(a.start_manager()) << a.mgr->err();
            EXPECT_EQ(first, fingerprint()) << a.mgr->err();
            continue;
        }
        EXPECT_FALSE(a.start_manager());
        ASSERT_TRUE(a.mgr->wait_exit(5000));
        EXPECT_EQ(1, a.mgr->exit_code());
        EXPECT_NE(std::string::npos, a.mgr->err().find(keyfile + " must be a plain file of this "
                                                                 "user that only it may read"))
            << a.mgr->err();
    }
}

// An idle participant whose manager accepts known peers only, as it does
// without -A, is pulled into no call: neither by a greeting in the clear
// nor by a manager whose certificate it has never met.
TEST_F(Trust, UnknownCallersCannotPullAParticipantIntoACall)
{
    for (const char* accept : {"known", ""}) {
        SCOPED_TRACE(*accept ? accept : "no -A");
        Instance& v = add(static_cast<int>(ins.size()), accept);
        int s = dial(port_of(v.mgraddr));
        ASSERT_GE(s, 0);
        {
            Tcp t;
            t.fd = s;
            t.connected = 1;
            t.clnt_create(("127.0.0.1/" + std::to_string(port_of(v.mgraddr))).c_str(), s);
            Msg hello(MM_HELLO);
            hello.add(AT_USERID, AT_STRING, "mallory@127.0.0.1", AT_MM_MGRADDR, AT_STRING,
                      "127.0.0.1/9", 0);
            Msg join(MM_JOIN);
            join.add(AT_SESSID1, AT_INTEGER, 1, AT_SESSID2, AT_INTEGER, 2, AT_UTYPE, AT_INTEGER, 2,
                     0);
            hello.send(&t);
            join.send(&t);
            char c;
            while (read(s, &c, 1) > 0) {
            }
            t.fd = -1;
        }
        close(s);

        expect_declined(v, "mallory@127.0.0.1", "mallory@127.0.0.1");
        EXPECT_FALSE(v.peer_says("STARTED", 1000)) << v.peer->err();
        harness::Result l = v.lumeno({"list"});
        EXPECT_NE(std::string::npos, l.out.find("no conference")) << l.out;
    }
}

// A link that claims a participant's key cannot speak for it: it is
// refused, and what it says removes nobody and shows nothing.
TEST_F(Trust, AGreetingThatClaimsAnothersKeyIsNotBelieved)
{
    Instance& a = add(0);
    Instance& b = add(1);
    Instance& c = add(2);
    harness::Result r = a.lumeno({"start", b.mgraddr, c.mgraddr});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    ASSERT_TRUE(c.peer_says("ADDED " + b.key)) << c.peer->err();

    auto m = rogue({"connect", a.mgraddr, b.key, b.mgraddr, "ready", "display", "forged text",
                    "leave", b.key, "wait", "2000"});
    EXPECT_TRUE(wait_out(*m, "DONE")) << m->out() << m->err();
    EXPECT_TRUE(a.mgr->wait_for_stderr("the certificate of " + b.key + " has changed", 1, 5000))
        << a.mgr->err();
    harness::Result l = a.lumeno({"list"});
    EXPECT_NE(std::string::npos, l.out.find(b.key + " ready")) << l.out;
    EXPECT_FALSE(c.peer_says("forged text", 1000)) << c.peer->err();
    EXPECT_EQ(0, c.count_in_peer("DELETED"));
}

// A participant that comes back with another key pair is refused, and
// the answer says which line of which file to remove if that is right.
TEST_F(Trust, AChangedKeyIsRefusedWithTheLineToRemove)
{
    Instance& a = add(0);
    Instance& b = add(1);
    harness::Result r = a.lumeno({"start", b.mgraddr});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    ASSERT_TRUE(b.peer_says("STARTED")) << b.peer->err();
    ASSERT_EQ(0, a.lumeno({"end"}).exit_code);
    ASSERT_TRUE(b.peer_says("ENDED")) << b.peer->err();

    ASSERT_EQ(0, b.lumeno({"quit"}).exit_code);
    b.mgr->wait_exit(5000);
    std::string keyfile =
        b.home->path() + "/.config/lumeno/identity." + std::to_string(b.uid) + ".pem";
    ASSERT_EQ(0, unlink(keyfile.c_str()));
    ASSERT_TRUE(b.start_manager()) << b.mgr->err();

    r = a.lumeno({"start", b.mgraddr});
    EXPECT_NE(0, r.exit_code) << r.out;
    std::string known = a.home->path() + "/.config/lumeno/known_peers";
    EXPECT_NE(std::string::npos, r.out.find("the certificate of " + b.key + " has changed"))
        << r.out;
    EXPECT_NE(std::string::npos, r.out.find("remove line 1 of " + known)) << r.out;
    harness::Result l = a.lumeno({"list"});
    EXPECT_EQ(std::string::npos, l.out.find(b.key)) << l.out;
}

// A link opened before the call, claiming B's key and address, is not
// taken for B: the call goes to B itself.
TEST_F(Trust, ALinkOpenedBeforeTheCallIsNotTakenForTheCalled)
{
    Instance& a = add(0);
    Instance& b = add(1);
    auto m = rogue({"connect", a.mgraddr, b.key, b.mgraddr, "wait", "6000"});
    ASSERT_TRUE(wait_out(*m, "GREETED " + a.key)) << m->out() << m->err();
    harness::Result r = a.lumeno({"start", b.mgraddr});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_TRUE(b.peer_says("STARTED")) << b.peer->err();
    EXPECT_TRUE(wait_out(*m, "DONE")) << m->out();
    EXPECT_EQ(std::string::npos, m->out().find("GOT " + std::to_string(MM_JOIN))) << m->out();
}

// A first contact that claims a key of another host is refused before
// anything is pinned, so it cannot take that participant's name away
// from the real one, even where any caller is accepted.
TEST_F(Trust, AFirstContactClaimsOnlyAKeyOfItsOwnHost)
{
    Instance& a = add(0);
    const std::string claim = "carol@192.0.2.7";
    auto m = rogue({"connect", a.mgraddr, claim, "192.0.2.7/9", "join", "wait", "2000"});
    EXPECT_TRUE(wait_out(*m, "DONE")) << m->out() << m->err();
    EXPECT_TRUE(
        a.mgr->wait_for_stderr("it claims to be " + claim + " but comes from 127.0.0.1", 1, 5000))
        << a.mgr->err();
    EXPECT_EQ(std::string::npos, a.mgr->err().find("first contact with " + claim)) << a.mgr->err();
    std::ifstream known(a.home->path() + "/.config/lumeno/known_peers");
    std::string pinned((std::istreambuf_iterator<char>(known)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::string::npos, pinned.find(claim)) << pinned;
    EXPECT_FALSE(a.peer_says("STARTED", 1000)) << a.peer->err();
}

// A certificate pinned under one name speaks for that name only, whatever
// name its greeting claims: a call under a name the participant accepts
// is declined when the certificate is another's.
TEST_F(Trust, APinnedCertificateSpeaksOnlyForItsName)
{
    std::string accept = rogue_home.path() + "/accept";
    std::ofstream(accept) << "trusted@127.0.0.1\n";
    Instance& a = add(0, "list:" + accept);
    std::string portfile = rogue_home.path() + "/port";
    auto first = rogue({"listen", portfile, "rogue@127.0.0.1", "127.0.0.1/9", "wait", "3000"});
    std::string port = port_in(portfile);
    ASSERT_FALSE(port.empty());
    ASSERT_EQ(0, a.lumeno({"start", "127.0.0.1/" + port}).exit_code);
    ASSERT_TRUE(a.mgr->wait_for_stderr("first contact with rogue@127.0.0.1: pinned", 1, 5000))
        << a.mgr->err();
    EXPECT_TRUE(wait_out(*first, "DONE")) << first->out();
    // The rogue hung up, which left a call of one: it is over by itself.
    harness::Result l;
    for (int i = 0;
         i < 50 && (l = a.lumeno({"list"})).out.find("no conference") == std::string::npos; ++i)
        usleep(100000);
    ASSERT_NE(std::string::npos, l.out.find("no conference: the call is over")) << l.out;

    expect_declined(a, "trusted@127.0.0.1", "rogue@127.0.0.1");
    EXPECT_NE(std::string::npos, a.mgr->err().find("its certificate is rogue@127.0.0.1's"))
        << a.mgr->err();
    EXPECT_EQ(std::string::npos, a.mgr->err().find("a call from trusted")) << a.mgr->err();
    // Only the call it made itself.
    EXPECT_EQ(1, a.count_in_peer("STARTED")) << a.peer->err();
}

// The hub names the sender of a routed message after the link it came
// on: a member that claims another participant's key in it is shown
// under its own.
TEST_F(Trust, ARoutedMessageGoesUnderItsSendersOwnKey)
{
    Instance& a = add(0);
    Instance& b = add(1);
    std::string portfile = rogue_home.path() + "/port";
    std::string key = "rogue@127.0.0.1";
    auto m = rogue({"listen", portfile, key, "127.0.0.1/9", "wait", "3000", "ready", "wait", "1000",
                    "display-as", b.key, "forged text", "wait", "2000"});
    std::string port = port_in(portfile);
    ASSERT_FALSE(port.empty());
    harness::Result r = a.lumeno({"start", b.mgraddr, "127.0.0.1/" + port});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    ASSERT_TRUE(a.peer_says("ADDED " + key)) << a.peer->err();
    EXPECT_TRUE(a.peer_says("MESSAGE " + key + " forged text")) << a.peer->err();
    EXPECT_TRUE(b.peer_says("MESSAGE " + key + " forged text")) << b.peer->err();
    EXPECT_EQ(0, a.count_in_peer("MESSAGE " + b.key));
    EXPECT_TRUE(wait_out(*m, "DONE")) << m->out();
}

// Links that stop inside a greeting or a record hold only themselves: the
// manager answers its commands meanwhile, each within a bound far below
// the seconds a wait on every such link would take.
TEST_F(Trust, StalledLinksDoNotHoldTheManager)
{
    Instance& a = add(0);
    std::vector<int> slow;
    for (int i = 0; i < 20; ++i) {
        int s = dial(port_of(a.mgraddr));
        ASSERT_GE(s, 0);
        ASSERT_EQ(1, write(s, "\x16", 1));
        slow.push_back(s);
    }
    // Ten commands in a row: waiting 3 s on each stalled link ahead of them
    // took 40 s; 2 s a command is far more than answering takes.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        harness::Result l = a.lumeno({"list"});
        EXPECT_TRUE(l.finished);
        EXPECT_EQ(0, l.exit_code) << l.out << l.err;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    for (int s : slow)
        close(s);
}

// A member that stops reading while the hub has much to send it is
// dropped from the call; the hub goes on answering.
TEST_F(Trust, AMemberThatStopsReadingIsDropped)
{
    Instance& a = add(0);
    std::string portfile = rogue_home.path() + "/port";
    std::string key = "rogue@127.0.0.1";
    auto m =
        rogue({"listen", portfile, key, "127.0.0.1/9", "wait", "3000", "ready", "sleep", "30000"});
    std::string port = port_in(portfile);
    ASSERT_FALSE(port.empty());
    harness::Result r = a.lumeno({"start", "127.0.0.1/" + port});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    ASSERT_TRUE(a.mgr->wait_for_stderr("pinned", 1, 5000));
    ASSERT_TRUE(wait_out(*m, "GOT " + std::to_string(MM_JOIN))) << m->out();
    for (int i = 0; i < 50 && a.lumeno({"list"}).out.find(key + " ready") == std::string::npos; ++i)
        usleep(100000);
    // An application of the hub's participant says much to everyone.
    setenv("LUMENO_UID", std::to_string(a.uid).c_str(), 1);
    char path[108];
    ASSERT_EQ(0, confmgr_path(path, sizeof path));
    unsetenv("LUMENO_UID");
    UniStr app;
    ASSERT_EQ(0, app.clnt_create(path, -1));
    Msg reg(M_REGISTER);
    ASSERT_EQ(0, reg.send(&app));
    std::string big(60000, 'x');
    for (int i = 0; i < 400; ++i) {
        Msg d(M_DATA);
        d.add(AT_TEXT, AT_STRING, big.c_str(), 0);
        ASSERT_EQ(0, d.send(&app)) << i << a.mgr->err();
    }
    EXPECT_TRUE(a.mgr->wait_for_stderr("closing the link to " + key, 1, 15000)) << a.mgr->err();
    harness::Result l = a.lumeno({"list"});
    EXPECT_TRUE(l.finished);
    EXPECT_EQ(std::string::npos, l.out.find(key)) << l.out;
}

}  // namespace
