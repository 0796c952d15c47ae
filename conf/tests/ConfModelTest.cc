// The conference model without a manager: users, session-derived
// addresses, site limits, the message dispatcher fed through a socket
// pair, and the guards of the start-up and the stream accept path.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "conf/ConfChnl.h"
#include "conf/ConfUser.h"
#include "conf/Hlist.h"
#include "conf/Msg.h"
#include "conf/Prog.h"
#include "conf/Registry.h"
#include "conf/SessionId.h"
#include "conf/tests/FakeRpcHost.h"
#include "conf/tests/PollClient.h"
#include "conf/tests/Services.h"
#include "net/NetList.h"
#include "net/SockOps.h"
#include "net/UNaddr.h"
#include "net/UniStr.h"

namespace {

// gethost() gives the part after the @, or null without one, while getlogin() returns a copy the
// caller must free. A user built from a bare login still has a host node, only with no name in it,
// and its display name falls back to the login.
TEST(ConfUserModel, KeysAndWhoConnects)
{
    EXPECT_STREQ("h.example", gethost("ann@h.example"));
    EXPECT_EQ(nullptr, gethost("ann"));
    char* l = getlogin("ann");
    EXPECT_STREQ("ann", l);
    free(l);
    ConfUser bare(nullptr, "ann", nullptr);
    EXPECT_STREQ("ann", bare.u_login);
    EXPECT_EQ(nullptr, bare.u_hosts->h_host);
    EXPECT_STREQ("ann", bare.u_name);

    // The login decides first and the address only breaks a tie. Read as signed 32-bit numbers,
    // 0x01000000 is 16777216 and 0xFF000000 is -16777216, so the first counts as the greater.
    struct {
        const char* la;
        unsigned long aa;
        const char* lb;
        unsigned long ab;
        int sign;
    } cases[] = {
        {"bob", 1, "ann", 9, 1},
        {"ann", 9, "bob", 1, -1},
        {"ann", 0x01000000, "ann", 0xFF000000, 1},  // signed 32-bit difference
        {"ann", 0xFF000000, "ann", 0x01000000, -1},
        {"ann", 5, "ann", 5, 0},
    };
    for (auto& c : cases) {
        int r = cmploginaddr(c.la, c.aa, c.lb, c.ab);
        // Reduces the result to -1, 0 or 1, since only its sign matters.
        EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.la << " " << c.lb;
    }
}

TEST(ConfUserModel, DescriptionHostsAndLookup)
{
    // A default address equal to the host's own, 0x0a000001, adds no host. The different address
    // 0x0a000002 adds a second one, which then becomes the default host.
    struct {
        int defaddr;  // 0: no 537
        size_t hosts;
    } cases[] = {{0, 1}, {0x0a000001, 1}, {0x0a000002, 2}};
    for (auto& c : cases) {
        Msg m(M_ADDUSER);
        Attribute* d = av_create(AT_LOGIN, AT_STRING, "ann", AT_HOST, AT_STRING, "h1", AT_HOSTADDR,
                                 AT_INTEGER, 0x0a000001, 0);
        if (c.defaddr)
            d = av_set(d, attr_create(AT_DEFHOSTADDR, AT_INTEGER, c.defaddr));
        m.add(AT_USER, AT_LIST, d, 0);
        // With 0 as the last argument the constructor takes the AT_USER list out of the message,
        // which the find() below confirms.
        ConfUser u(nullptr, &m, 0);
        size_t n = 0;
        for (Hlist* h = u.u_hosts; h; h = static_cast<Hlist*>(h->next))
            ++n;
        EXPECT_EQ(c.hosts, n);
        EXPECT_EQ(1, u.u_level);
        EXPECT_EQ(nullptr, m.find(AT_USER, nullptr)) << "keep 0 takes the description";
        if (c.hosts == 2) {
            EXPECT_EQ(u.u_defhost, u.u_hosts->next);
        }
    }
    ConfUserList list;
    ConfUser* u = new ConfUser(nullptr, "ann@h1", nullptr);
    // The second host belongs to the same user but is no key: the lookup goes by the login and the
    // first host.
    u->u_hosts->append(new Hlist("h2", 0));
    list.append(u);
    EXPECT_EQ(u, list.find("ann@h1"));
    EXPECT_EQ(nullptr, list.find("ann@h2")) << "only the primary host names a user";
}

// Records the events it is given and can refuse a participant from inside the added event, which
// is when the dispatcher is still at work on that user.
class Client : public PollClient {
public:
    Client() : PollClient(&prog) {}
    int ctl_dispatch(ConfEvent ev, ConfUser* u, Msg*) override
    {
        events.push_back(ev);
        if (ev == CE_USER_ADDED && reject_next) {
            // Cleared before the call, so that one request rejects one user even if reject() leads
            // to further events.
            reject_next = false;
            reject(u, 0);
        }
        return 0;
    }
    // Shared by all clients and static, so that it outlives each of them.
    static Prog prog;
    std::vector<int> events;
    bool reject_next = false;
};
Prog Client::prog(kVideoName, kFamilyVersion, 1, "lumenovid", 5);

TEST(ConfClientModel, MulticastNameFromTheSession)
{
    Client c;
    c.ttl = 4;
    // 305419896 is 0x12345678, whose bytes are 18, 52, 86 and 120. The last three are used as they
    // are, and the low four bits of the first join the multicast prefix: 0xE0 + 2 = 226. Channel 1
    // on base port 5000 gives 5001, and the ttl of 4 ends the name.
    c.session = new SessionId(305419896, 5000, nullptr);
    char buf[64];
    ASSERT_EQ(0, c.get_maddr(1, buf, sizeof buf));
    EXPECT_STREQ("226.52.86.120/5001/4", buf);
    delete c.session;
    // The same session number keeps the address; only the port changes when the session's own port
    // is as low as 100.
    c.session = new SessionId(305419896, 100, nullptr);
    c.get_maddr(1, buf, sizeof buf);
    EXPECT_STREQ("226.52.86.120/9566/4", buf);
}

TEST(ConfClientModel, DomainLimits)
{
    char path[] = "/tmp/sitelimitXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // With bases of none, everybody is limited except the listed domains; without that line the
    // list works the other way round and names the limited ones. A host without a dot is not
    // limited even under none. With a comma at the start of the list, good.example is not taken as
    // an exception, so its host comes out limited.
    struct {
        const char* file;
        const char* host;
        int limited;
    } cases[] = {
        {"LumenoVideo.DomainBases: none\nLumenoVideo.ExceptDomains: good.example, x.org\n",
         "pc.good.example", 0},
        {"LumenoVideo.DomainBases: none\nLumenoVideo.ExceptDomains: good.example, x.org\n",
         "pc.bad.example", 1},
        {"LumenoVideo.DomainBases: None\nLumenoVideo.ExceptDomains: good.example\n", "pc", 0},
        {"LumenoVideo.ExceptDomains: good.example\n", "pc.good.example", 1},
        {"LumenoVideo.ExceptDomains: good.example\n", "pc.bad.example", 0},
        {"LumenoVideo.DomainBases: none\n", "pc.good.example", 1},
        {"LumenoVideo.DomainBases: none\nLumenoVideo.ExceptDomains: ,good.example\n",
         "pc.good.example", 1},
    };
    for (auto& k : cases) {
        FILE* f = fopen(path, "w");
        fputs(k.file, f);
        fclose(f);
        // A fresh client for each case, because the first check needs one that has read no site
        // file.
        Client c;
        EXPECT_EQ(0, c.limit_domain("LumenoVideo", k.host)) << "no site file, no limit";
        ASSERT_EQ(0, c.resource(path));
        EXPECT_EQ(k.limited, c.limit_domain("LumenoVideo", k.host)) << k.file << k.host;
        EXPECT_EQ(0, c.limit_proc("LumenoVideo", 0)) << "no MaxProc, no limit";
    }
    close(fd);
    unlink(path);
}

// The dispatcher, fed by a fake manager on a socket pair.
class Dispatch : public ::testing::Test {
protected:
    // Joins the client's control connection, sv[0], to the test's manager end, sv[1], and gives
    // the client its own user. No loop runs: tests queue messages on mgr and call the input
    // callback themselves.
    void SetUp() override
    {
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
        c.c_ctl = wrap(sv[0]);
        mgr = wrap(sv[1]);
        Msg me(M_REGISTER);
        me.add(AT_USER, AT_LIST, av_create(AT_LOGIN, AT_STRING, "me", AT_HOST, AT_STRING, "h", 0),
               0);
        c.c_me = new ConfUser(&c, &me, 1);
    }
    void TearDown() override { delete mgr; }

    static UniStr* wrap(int fd) { return PollClient::pair_end(fd); }
    // userid names a participant already known, as login@host in one text. newuser describes one
    // to be added and is split into login and host, as a manager's message carries them.
    void send(int type, const char* userid = nullptr, const char* newuser = nullptr)
    {
        Msg m(type);
        if (userid)
            m.add(AT_USERID, AT_STRING, userid, 0);
        if (newuser) {
            char* login = getlogin(newuser);
            m.add(AT_USER, AT_LIST,
                  av_create(AT_LOGIN, AT_STRING, login, AT_HOST, AT_STRING, gethost(newuser), 0),
                  0);
            free(login);
        }
        ASSERT_EQ(0, m.send(mgr));
    }
    // Returns the type of the next message the client sent to the manager, or 0 if there is none,
    // without blocking. The flag more carries over between calls, since poll() does not report
    // bytes that were already read from the socket.
    int received_type()
    {
        Msg m;
        // A record may already sit in the stream's buffer behind the last.
        if ((!more && sockops::wait_ready(sv[1], POLLIN, 0) != 1) || m.recv(mgr) != 0)
            return 0;
        more = m.m_more == 1;
        return m.find_int(AT_MSGTYPE, 0);
    }

    int sv[2];
    bool more = false;
    Client c;
    UniStr* mgr = nullptr;
};

TEST_F(Dispatch, MessagesOfOneReadAreAllDispatched)
{
    // All three are sent before the callback runs, so a single call must work through everything
    // one read brought in. The unknown type 12345 is passed over without an event.
    send(M_ADDUSER, nullptr, "ann@h");
    send(M_ADDUSER, nullptr, "bob@h");
    send(12345);
    c.ctl_dat_input_callback(c.c_ctl, sv[0]);
    EXPECT_EQ((std::vector<int>{CE_USER_ADDED, CE_USER_ADDED}), c.events);
    EXPECT_EQ(2, c.usrlist.num_nodes());
}

TEST_F(Dispatch, LastParticipantLeavingMakesTheApplicationLeave)
{
    send(M_ADDUSER, nullptr, "ann@h");
    // ann is the only participant, so her leaving makes the client send M_LEAVE0. The second
    // deletion names nobody known and produces no event.
    send(M_DELUSER, "ann@h");
    send(M_DELUSER, "nobody@h");
    c.ctl_dat_input_callback(c.c_ctl, sv[0]);
    EXPECT_EQ((std::vector<int>{CE_USER_ADDED, CE_USER_DELETED}), c.events);
    EXPECT_EQ(M_LEAVE0, received_type());
}

TEST_F(Dispatch, EndOfConferenceDeletesEveryUserThenEnds)
{
    send(M_STARTED);
    send(M_ADDUSER, nullptr, "ann@h");
    send(M_ADDUSER, nullptr, "bob@h");
    // Without a user id the message ends the whole conference: the users go one by one, each with
    // its event, before CE_ENDED. The client's own user stays but returns to U_INIT.
    send(M_DELUSER);
    c.ctl_dat_input_callback(c.c_ctl, sv[0]);
    EXPECT_EQ((std::vector<int>{CE_STARTED, CE_USER_ADDED, CE_USER_ADDED, CE_USER_DELETED,
                                CE_USER_DELETED, CE_ENDED}),
              c.events);
    EXPECT_EQ(nullptr, c.session);
    EXPECT_EQ(0, c.usrlist.num_nodes());
    EXPECT_EQ(U_INIT, c.c_me->u_status);
}

TEST_F(Dispatch, RejectInsideTheAddedEventLeavesNoDanglingUser)
{
    c.reject_next = true;
    // The handler rejects ann while her added event is still being delivered, so the dispatcher
    // must not use that user afterwards. The next message names her again and is answered with
    // M_CHNL_FAILED.
    send(M_ADDUSER, nullptr, "ann@h");
    send(M_CHNL_CONNECTED, "ann@h");
    c.ctl_dat_input_callback(c.c_ctl, sv[0]);
    EXPECT_EQ(0, c.usrlist.num_nodes());
    EXPECT_EQ(M_REJECT, received_type());
    EXPECT_EQ(M_CHNL_FAILED, received_type()) << "the rejected user is unknown from then on";
}

// Values of the wrong type under ids the vocabulary fixes: a number where a
// text or a list belongs used to be followed as a pointer.
TEST_F(Dispatch, IllTypedMessagesAreDroppedAndTheNextIsHandled)
{
    const int bogus = 0x41414141;
    // Each list is a message with one value of the wrong type, at the top level or nested. The
    // number is one that would not be a usable address if it were followed as a pointer.
    struct {
        const char* what;
        Attribute* list;
    } cases[] = {
        {"integer login",
         av_create(AT_MSGTYPE, AT_INTEGER, M_ADDUSER, AT_USER, AT_LIST,
                   av_create(AT_LOGIN, AT_INTEGER, bogus, AT_HOST, AT_STRING, "h", 0), 0)},
        {"integer name",
         av_create(AT_MSGTYPE, AT_INTEGER, M_ADDUSER, AT_USER, AT_LIST,
                   av_create(AT_LOGIN, AT_STRING, "x", AT_NAME, AT_INTEGER, bogus, 0), 0)},
        {"user not a list",
         av_create(AT_MSGTYPE, AT_INTEGER, M_ADDUSER, AT_USER, AT_INTEGER, bogus, 0)},
        {"capabilities not a list",
         av_create(AT_MSGTYPE, AT_INTEGER, M_ADDUSER, AT_CAPS, AT_STRING, "caps", AT_USER, AT_LIST,
                   av_create(AT_LOGIN, AT_STRING, "x", AT_HOST, AT_STRING, "h", 0), 0)},
        {"text capability", av_create(AT_MSGTYPE, AT_INTEGER, M_ADDUSER, AT_CAPS, AT_LIST,
                                      av_create(AT_VCAPS, AT_STRING, "1", 0), 0)},
        {"integer text",
         av_create(AT_MSGTYPE, AT_INTEGER, M_DISPLAY, AT_TEXT, AT_INTEGER, bogus, 0)},
        {"integer sender of data",
         av_create(AT_MSGTYPE, AT_INTEGER, M_DATA, AT_USERID, AT_INTEGER, bogus, 0)},
        {"text control code",
         av_create(AT_MSGTYPE, AT_INTEGER, M_DATA, AT_VCTLMSG, AT_STRING, "5", 0)},
        {"integer user leaving",
         av_create(AT_MSGTYPE, AT_INTEGER, M_DELUSER, AT_USERID, AT_INTEGER, bogus, 0)},
        {"integer user changing",
         av_create(AT_MSGTYPE, AT_INTEGER, M_CHGUSER, AT_USERID, AT_INTEGER, bogus, 0)},
        {"integer new name",
         av_create(AT_MSGTYPE, AT_INTEGER, M_CHGUSER, AT_NAME, AT_INTEGER, bogus, 0)},
        {"integer connecting user", av_create(AT_MSGTYPE, AT_INTEGER, M_CHNL_CONNECTED, AT_USERID,
                                              AT_INTEGER, bogus, AT_CHANNEL, AT_INTEGER, 0, 0)},
        {"integer session name",
         av_create(AT_MSGTYPE, AT_INTEGER, M_STARTED, AT_SESSNAME, AT_INTEGER, bogus, 0)},
        {"text time-to-live",
         av_create(AT_MSGTYPE, AT_INTEGER, M_STARTED, AT_TTL, AT_STRING, "4", 0)},
        {"text message type", av_create(AT_MSGTYPE, AT_STRING, "13", 0)},
    };
    int n = 0;
    for (auto& k : cases) {
        Msg bad;
        bad.add(k.list);
        ASSERT_EQ(0, bad.send(mgr));
        // Each round adds a new participant, u0@h, u1@h and so on, right behind the bad message.
        // It shows that the stream is still in step, and the user count grows by exactly one per
        // round.
        std::string next = "u" + std::to_string(n) + "@h";
        send(M_ADDUSER, nullptr, next.c_str());
        // Cleared so that the comparison below sees this round's events only.
        c.events.clear();
        testing::internal::CaptureStderr();
        c.ctl_dat_input_callback(c.c_ctl, sv[0]);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::vector<int>{CE_USER_ADDED}, c.events) << k.what;
        EXPECT_EQ(++n, c.usrlist.num_nodes()) << k.what;
        EXPECT_NE(nullptr, c.usrlist.find(next.c_str())) << k.what;
        // One newline means one line of report for each dropped message, and nothing else on
        // stderr.
        EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << k.what << ": " << err;
        EXPECT_NE(std::string::npos, err.find("ConfClient: dropped message")) << k.what;
    }
    // The refused messages left no trace: no ttl, session, status or name was taken over from any
    // of them, not even from parts that were well typed.
    EXPECT_EQ(-1, c.ttl);
    EXPECT_EQ(nullptr, c.session);
    EXPECT_EQ(U_INIT, c.c_me->u_status);
    EXPECT_EQ(nullptr, c.c_me->u_name);
}

TEST_F(Dispatch, LostConnectionIsReportedOnce)
{
    close(sv[1]);
    // The descriptor was closed by hand, so the stream must forget it; otherwise TearDown() would
    // close that number a second time, when it may belong to something else.
    mgr->fd = -1;
    c.ctl_dat_input_callback(c.c_ctl, sv[0]);
    EXPECT_EQ((std::vector<int>{CE_LOST}), c.events);
    // The client drops its control connection when it reports the loss.
    EXPECT_EQ(nullptr, c.c_ctl);
}

// A fake manager on the instance's socket path that answers the
// registration with the given bytes.
void fake_manager(const std::string& path, std::vector<char> reply)
{
    UniStr svc;
    if (svc.svc_create(path.c_str(), -1) != 0)
        return;
    // Bounded, so that a client that does not connect cannot keep the test waiting in join() for
    // good.
    if (sockops::wait_ready(svc.getrfd(), POLLIN, 5000) != 1)
        return;
    Network* s = svc.getrqt();
    if (!s)
        return;
    Msg reg;
    // The registration is read before the reply is written, in the order a real exchange has. Its
    // content does not matter here.
    reg.recv(s);
    (void)!write(s->getsfd(), reply.data(), reply.size());
    // The socket becomes readable when the client closes its end, so the connection stays open
    // while the client still works on the reply, for five seconds at most.
    sockops::wait_ready(s->getrfd(), POLLIN, 5000);
    delete s;
}

// Builds one record in network byte order: a four-byte header, then the words. The header is a
// separate argument so that a test can make it disagree with the data.
std::vector<char> record(const std::vector<uint32_t>& words, uint32_t header)
{
    std::vector<char> out(4 + words.size() * 4);
    uint32_t h = htonl(header);
    memcpy(out.data(), &h, 4);
    for (size_t i = 0; i < words.size(); ++i) {
        uint32_t w = htonl(words[i]);
        memcpy(out.data() + 4 + i * 4, &w, 4);
    }
    return out;
}

TEST(ConfClientInit, BadRegistrationRepliesFailCleanly)
{
    // { AT_MSGTYPE = 100 } only: no participant.
    std::vector<uint32_t> no_user = {257, AT_INTEGER, 100, 0};
    // AT_USER's nested AT_LOGIN claims a 2 GB text.
    std::vector<uint32_t> huge_text = {257,     AT_INTEGER, 100, 1,         528,
                                       AT_LIST, 1,          529, AT_STRING, 0x7fffffff};
    // AT_USER = { AT_LOGIN = 0x41414141 (an integer), AT_HOST = "h" }.
    std::vector<uint32_t> int_login = {257,       AT_INTEGER, 100,        1,          528, AT_LIST,
                                       1,         529,        AT_INTEGER, 0x41414141, 1,   531,
                                       AT_STRING, 1,          0x68000000, 0,          0};
    // In the header the top bit marks the last fragment and the rest is the length. Four words
    // make 16 bytes, ten make 40 and seventeen make 68. The header 0xfffffff0 claims 2147483632
    // bytes while only 16 follow.
    struct {
        const char* what;
        std::vector<char> bytes;
    } cases[] = {
        {"no participant", record(no_user, 0x80000000u | 16)},
        {"absurd text length", record(huge_text, 0x80000000u | 40)},
        {"absurd record length", record(no_user, 0xfffffff0u)},
        {"integer login", record(int_login, 0x80000000u | 68)},
    };
    // A number from 30000 to 38999 taken from the process id, so that test runs side by side
    // seldom meet on the same socket path.
    std::string uid = std::to_string(30000 + getpid() % 9000);
    setenv("LUMENO_UID", uid.c_str(), 1);
    char path[108];
    // Must match the path that setup_comm() builds from the same variable, or the client would
    // look for its manager elsewhere.
    snprintf(path, sizeof path, "/tmp/.confmgr.%u.%s", geteuid(), uid.c_str());
    for (auto& k : cases) {
        // A socket left over from an earlier round would satisfy the access() check below before
        // the new one exists.
        unlink(path);
        std::thread mgr(fake_manager, std::string(path), k.bytes);
        // Gives the thread up to 100 times 20 ms, two seconds, to create its socket.
        for (int i = 0; i < 100 && access(path, F_OK) != 0; ++i)
            usleep(20000);
        {
            // The inner block destroys the client before join(), and the closed connection ends
            // the fake manager's last wait early.
            Client c;
            c.c_attempts = 1;
            EXPECT_EQ(-1, c.init(1)) << k.what;
            EXPECT_EQ(nullptr, c.c_me) << k.what;
        }
        mgr.join();
    }
    unlink(path);
    unsetenv("LUMENO_UID");
}

TEST(ConfClientInit, LumenoUidMustBeANumber)
{
    Client c;
    char path[108];
    // Trailing text, a sign, an inner space and a value beyond 32 bits: each must be refused as a
    // whole, not read up to the first bad character.
    for (const char* bad : {"12x", "-1", "1 2", "99999999999"}) {
        setenv("LUMENO_UID", bad, 1);
        EXPECT_EQ(nullptr, c.setup_comm(path, sizeof path)) << bad;
    }
    setenv("LUMENO_UID", "42", 1);
    UniStr* u = c.setup_comm(path, sizeof path);
    EXPECT_NE(nullptr, u);
    delete u;
    // The effective user id comes first and the value of the variable second.
    EXPECT_EQ("/tmp/.confmgr." + std::to_string(geteuid()) + ".42", std::string(path));
    unsetenv("LUMENO_UID");
}

// A peer that connects to a stream channel and says nothing neither holds
// the loop nor stays connected.
TEST(ConfStreamAccept, SilentPeerDoesNotBlockAndIsClosed)
{
    REGISTRY_REQUIRED();
    Client c;
    // Streams nobody claims are to be closed after 800 ms: both are still open after the first 300
    // ms of the loop and gone after the 2000 ms that follow.
    c.c_unbound_ms = 800;
    Msg me(M_REGISTER);
    me.add(AT_USER, AT_LIST,
           av_create(AT_LOGIN, AT_STRING, ("accept." + std::to_string(getpid())).c_str(), AT_HOST,
                     AT_STRING, "127.0.0.1", 0),
           0);
    c.c_me = new ConfUser(&c, &me, 1);
    // Port 0 lets the system choose a free port, which is read back from the network's name below.
    ASSERT_EQ(0, c.c_me->listen(1, CP_TCP, "127.0.0.1/0", -1));
    ConfChnl* ch = c.chnlist.find(1);
    char name[64];
    static_cast<Network*>(ch->c_netlist->head)->rcvaddr()->mkname(name, sizeof name);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The name has the port after its first slash.
    sa.sin_port = htons(static_cast<uint16_t>(atoi(strchr(name, '/') + 1)));

    int silent = socket(AF_INET, SOCK_STREAM, 0);
    // The kernel completes the connection for a listening socket, so both peers can connect before
    // the loop has accepted anything.
    ASSERT_EQ(0, connect(silent, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
    int polite = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(0, connect(polite, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
    // The byte is sent back by the accepting side, which shows that this peer is served although
    // the silent one connected first.
    char b = 7;
    ASSERT_EQ(1, write(polite, &b, 1));

    long long t0 = sockops::now_ms();
    c.run_for(300);
    EXPECT_LT(sockops::now_ms() - t0, 1000) << "the loop was held";
    ASSERT_EQ(1, sockops::wait_ready(polite, POLLIN, 1000));
    char back = 0;
    EXPECT_EQ(1, read(polite, &back, 1));
    EXPECT_EQ(7, back);
    // The listening network and the two accepted streams.
    EXPECT_EQ(3, ch->c_netlist->num_nodes());

    c.run_for(2000);
    // Only the listener is left. The polite peer is closed too, as answering the byte does not
    // make a user claim its stream.
    EXPECT_EQ(1, ch->c_netlist->num_nodes()) << "unclaimed streams are closed";
    ASSERT_EQ(1, sockops::wait_ready(silent, POLLIN, 1000));
    // A read of 0 bytes is the end of the stream, so the peer sees a proper close.
    EXPECT_EQ(0, read(silent, &back, 1));
    close(silent);
    close(polite);
}

// A participant whose registry host never answers: the look-up runs off
// the loop, which keeps serving its timers and its inputs meanwhile, and
// fails within its bound; a participant that leaves while its look-up is
// out is not touched when the answer comes back.
class LookupClient : public Client {
public:
    // Look-ups go off the loop, and a tick every 50 ms serves as the measure of whether the loop
    // is still turning.
    LookupClient()
    {
        async_registry = true;
        tick_ms = 50;
    }
    void tick() override
    {
        ++ticks;
        // Asks the loop to stop once the expected outcomes are in, so that a long run_for() acts
        // as an upper limit.
        if (!done.empty() && done.size() >= expect)
            stop = true;
    }
    void connect_done(ConfUser* u, int chnl, int result) override
    {
        // Stores the tick count along with the outcome, which tells how long the loop kept running
        // before it.
        done.push_back({PollClient::key_of(u), chnl, result, ticks});
    }
    struct Done {
        std::string who;
        int chnl;
        int result;
        int ticks_before;
    };
    std::vector<Done> done;
    size_t expect = 1;
    int ticks = 0;
};

// Puts the participant straight into the user list, past the dispatcher, so no added event shows
// up in the client's events.
ConfUser* add_peer(ConfClient* c, const char* login)
{
    Msg m(M_ADDUSER);
    m.add(AT_USER, AT_LIST,
          av_create(AT_LOGIN, AT_STRING, login, AT_HOST, AT_STRING, "127.0.0.1", 0), 0);
    ConfUser* u = new ConfUser(c, &m, 1);
    c->usrlist.append(u);
    return u;
}

// A host that never answers, and one whose registry says at once that it
// has no such entry (tried again after a pause): either way the loop
// keeps its timers and its inputs until the look-up fails.
TEST(ConfLookup, SilentOrRefusingRegistryHostHoldsNothingUp)
{
    struct Case {
        const char* what;
        bool binder_answers;
    } cases[] = {{"silent", false}, {"refusing", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        conftest::FakeRpcHost host(k.binder_answers);
        host.answer_with({0});
        // Sends the look-ups to the fake host. The setting is global and has to be put back at the
        // end of each round.
        registry_set_binder_port(host.binder_port());
        LookupClient c;
        c.chnlist.append(new ConfChnl(&c, 0));
        ConfUser* ann = add_peer(&c, "ann");
        ConfUser* bob = add_peer(&c, "bob");
        int sv[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
        UniStr* mgr = nullptr;
        for (int i = 0; i < 2; ++i) {
            // The socket pair has not gone through a connect or accept call, so the state and the
            // addresses are filled in by hand. The first end becomes the client's control
            // connection, the second the manager's.
            UniStr* u = new UniStr;
            u->fd = sv[i];
            u->connected = 1;
            u->u_sndaddr = new UNaddr("/pair");
            u->u_rcvaddr = new UNaddr("/pair");
            (i ? mgr : c.c_ctl) = u;
        }

        // A result of 1 means the connection is under way; its outcome arrives later through
        // connect_done().
        EXPECT_EQ(1, ann->connect(0)) << "the look-up must not run on the loop";
        EXPECT_EQ(1, bob->connect(0));
        // bob goes while his look-up is still out, so its answer must find no user to report on.
        c.del_user(bob);
        // The manager's messages keep being served while the look-ups are out.
        c.monitor_ctl_dat_input(c.c_ctl, sv[0]);
        Msg m(M_DISPLAY);
        m.add(AT_TEXT, AT_STRING, "hello", 0);
        ASSERT_EQ(0, m.send(mgr));
        c.run_for(300);
        // The manager's message gets through within 300 ms, while ann's look-up has no answer yet.
        EXPECT_EQ(std::vector<int>{CE_MESSAGE}, c.events);

        c.run_for(15000);
        // Two look-ups were started, but only ann is still there to be told.
        ASSERT_EQ(1u, c.done.size()) << "a gone participant gets no outcome";
        EXPECT_EQ("ann@127.0.0.1", c.done[0].who);
        EXPECT_EQ(0, c.done[0].chnl);
        EXPECT_EQ(-1, c.done[0].result);
        // More than ten ticks of 50 ms mean that the loop ran for over half a second before the
        // failure came.
        EXPECT_GT(c.done[0].ticks_before, 10) << "the timers stopped while the look-up was out";
        EXPECT_GE(host.binder_requests(), 2);
        delete mgr;
        // Restores the standard port for whatever uses the registry next.
        registry_set_binder_port(PMAPPORT);
    }
}

}  // namespace
