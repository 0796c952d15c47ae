// Managers of our own making, over TLS with a key pair of their own, that
// send numbers where texts and lists belong: the real manager passes none
// of it on and goes on with the next message.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "conf/Prog.h"
#include "conf/tests/Conference.h"
#include "conf/tests/Services.h"
#include "manager/MgrProto.h"
#include "manager/PeerLink.h"
#include "manager/TlsIdentity.h"
#include "manager/tests/Dial.h"
#include "net/SockOps.h"
#include "tests/harness/ScratchHome.h"

using conftest::Instance;

namespace {

// One end of a link to a manager: says whatever list it is given, as it
// is, and waits for nothing longer than ms.
class TlsEnd {
public:
    // A failed load is not reported here: it is kept in ok_, and dial and take return it, so a
    // test sees it when it first makes a link.
    TlsEnd()
    {
        std::string err;
        ok_ = id_.load(home_.path() + "/end.pem", "end", err);
    }

    // The leading :: reaches the helper from Dial.h, which this method's own name would hide. True
    // is passed to PeerLink on the side that connected, false in take on the side that accepted.
    // Neither method pumps the link: that is left to say and hear.
    bool dial(const std::string& mgraddr)
    {
        int s = ::dial(port_of(mgraddr));
        if (s < 0)
            return false;
        link_ = std::make_unique<PeerLink>(s, id_.ctx(), true);
        return ok_;
    }

    // Takes the next call on a listening socket.
    bool take(int svc, int ms)
    {
        // Polling first puts a bound on the wait, as accept4 on this blocking socket has none of
        // its own. A timeout gives 0 and an error -1, and both end in false.
        pollfd p{svc, POLLIN, 0};
        if (poll(&p, 1, ms) != 1)
            return false;
        int s = accept4(svc, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0)
            return false;
        link_ = std::make_unique<PeerLink>(s, id_.ctx(), false);
        return ok_;
    }

    // Pumps until the link no longer asks for POLLOUT. True means that nothing is left to write,
    // not that the manager has read or accepted the list.
    bool say(Attribute* list, int ms = 5000)
    {
        Msg m;
        m.add(list);
        if (!link_ || !link_->send(&m))
            return false;
        long long end = sockops::now_ms() + ms;
        while (link_->events() & POLLOUT) {
            if (!step(end))
                return false;
        }
        return true;
    }

    // Asks next before it polls, so a message that has already come in is returned without
    // waiting. The type is left to the caller to check.
    bool hear(Msg* m, int ms = 5000)
    {
        long long end = sockops::now_ms() + ms;
        while (link_ && link_->next(m) != 1) {
            if (!step(end))
                return false;
        }
        return link_ != nullptr;
    }

private:
    // One bounded turn of the link, false once the time end has passed or pump fails. The poll
    // lasts at most 100 ms: with 5000 ms left it waits 100, with 40 left it waits 40. Its result
    // is not needed, as pump runs either way and the callers look again at what they wait for.
    bool step(long long end)
    {
        long long left = end - sockops::now_ms();
        if (left <= 0)
            return false;
        pollfd p{link_->fd(), link_->events(), 0};
        poll(&p, 1, static_cast<int>(left < 100 ? left : 100));
        return link_->pump();
    }

    // The order matters: members are destroyed from the last up, so link_ goes while the TLS
    // context it was given from id_ still exists.
    harness::ScratchHome home_;
    TlsIdentity id_;
    bool ok_ = false;
    std::unique_ptr<PeerLink> link_;
};

// The lists here are triples of attribute, type and value, ended by a 0. The type is what the
// tests falsify.
Attribute* hello(const std::string& key, const std::string& addr)
{
    return av_create(AT_MSGTYPE, AT_INTEGER, MM_HELLO, AT_USERID, AT_STRING, key.c_str(),
                     AT_MM_MGRADDR, AT_STRING, addr.c_str(), 0);
}

// AT_USER is always marked as a list here, so a case built with this can only be wrong inside
// user. The 5 comes back as "vcaps=5" in the peer's ADDED line.
Attribute* described(int type, Attribute* user)
{
    return av_create(AT_MSGTYPE, AT_INTEGER, type, AT_USER, AT_LIST, user, AT_CAPS, AT_LIST,
                     av_create(AT_VCAPS, AT_INTEGER, 5, 0), 0);
}

Attribute* routed(int type, Attribute* inner)
{
    inner = av_set(inner, attr_create(AT_APPNAME, AT_STRING, kVideoName));
    return av_create(AT_MSGTYPE, AT_INTEGER, type, AT_MM_INNER, AT_LIST, inner, 0);
}

// Sent as an AT_INTEGER where a string or a list belongs. A receiver that ignored the type would
// take this number for an address.
const int kBogus = 0x41414141;

class Typed : public ::testing::Test {
protected:
    void SetUp() override { REGISTRY_REQUIRED(); }
};

// A hub that sends ill-typed lists: the member hands none of it to its
// application, which would follow them as pointers.
TEST_F(Typed, MemberDropsIllTypedMessagesFromItsHub)
{
    Instance one(0);
    ASSERT_TRUE(one.start_manager());
    ASSERT_TRUE(one.start_peer()) << one.peer->err();
    TlsEnd hub;
    ASSERT_TRUE(hub.dial(one.mgraddr));
    ASSERT_TRUE(hub.say(hello("hub@127.0.0.1", "127.0.0.1/1")));
    // The manager's answer to the greeting is awaited before the join, whatever its type.
    Msg back;
    ASSERT_TRUE(hub.hear(&back)) << one.mgr->err();
    ASSERT_TRUE(
        hub.say(av_create(AT_MSGTYPE, AT_INTEGER, MM_JOIN, AT_SESSID1, AT_INTEGER, 7, AT_SESSID2,
                          AT_INTEGER, 2000, AT_UTYPE, AT_INTEGER, U_CONFEREE, 0)));
    // The peer must be in the call before the bad lists go out, or their absence from its output
    // would prove nothing.
    ASSERT_TRUE(one.peer_says("LISTEN 0 0")) << one.peer->err() << one.mgr->err();

    // One wrong type in each list, at different depths: in the message itself, in the user it
    // describes, or in the routed message it carries.
    Attribute* bad[] = {
        described(MM_ADDUSER,
                  av_create(AT_LOGIN, AT_INTEGER, kBogus, AT_HOST, AT_STRING, "127.0.0.1", 0)),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_ADDUSER, AT_USER, AT_INTEGER, kBogus, 0),
        routed(MM_DELIVER,
               av_create(AT_MSGTYPE, AT_INTEGER, M_DISPLAY, AT_TEXT, AT_INTEGER, kBogus, 0)),
        routed(MM_DELIVER, av_create(AT_MSGTYPE, AT_INTEGER, M_DATA, AT_USERID, AT_INTEGER, kBogus,
                                     AT_VCTLMSG, AT_INTEGER, 3, 0)),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_DELIVER, AT_MM_INNER, AT_INTEGER, kBogus, 0),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_DELUSER, AT_USERID, AT_INTEGER, kBogus, 0),
    };
    for (Attribute* l : bad)
        ASSERT_TRUE(hub.say(l));
    // Well-formed messages follow on the same link. Their arrival shows that the bad ones neither
    // closed it nor blocked what came after.
    ASSERT_TRUE(hub.say(described(
        MM_ADDUSER, av_create(AT_LOGIN, AT_STRING, "ann", AT_HOST, AT_STRING, "127.0.0.1", 0))));
    ASSERT_TRUE(hub.say(
        routed(MM_DELIVER, av_create(AT_MSGTYPE, AT_INTEGER, M_DISPLAY, AT_USERID, AT_STRING,
                                     "ann@127.0.0.1", AT_TEXT, AT_STRING, "hello", 0))));
    // One log line for each of the six bad lists.
    EXPECT_TRUE(one.mgr->wait_for_stderr("with attribute", 6, 8000)) << one.mgr->err();
    EXPECT_TRUE(one.peer_says("ADDED ann@127.0.0.1 vcaps=5")) << one.peer->err();
    EXPECT_TRUE(one.peer_says("MESSAGE ann@127.0.0.1 hello", 15000)) << one.peer->err();
    // Counted only after the good messages have arrived, which were sent last. A single ADDED and
    // a single MESSAGE are then the good ones, and no drop by the peer means that the manager had
    // stopped the rest.
    EXPECT_EQ(1, one.count_in_peer("ADDED "));
    EXPECT_EQ(1, one.count_in_peer("MESSAGE "));
    EXPECT_EQ(0, one.count_in_peer("ConfClient: dropped")) << "the manager passed it on";
    EXPECT_TRUE(one.peer->running());
    EXPECT_TRUE(one.mgr->running());
}

// A member that sends ill-typed lists: the hub relays none of it to the
// other participants.
TEST_F(Typed, HubRelaysNothingIllTyped)
{
    Instance one(1);
    ASSERT_TRUE(one.start_manager());
    ASSERT_TRUE(one.start_peer()) << one.peer->err();
    // The port is left at 0, so the system picks a free one and getsockname tells which. Listening
    // starts before the command runs, so a call that comes before take is queued.
    int svc = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t sl = sizeof sa;
    ASSERT_EQ(0, bind(svc, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
    ASSERT_EQ(0, listen(svc, 4));
    ASSERT_EQ(0, getsockname(svc, reinterpret_cast<sockaddr*>(&sa), &sl));
    std::string addr = "127.0.0.1/" + std::to_string(ntohs(sa.sin_port));
    const char* key = "fake@127.0.0.1";
    TlsEnd member;
    bool greeted = false;
    // The start command waits for the called side, so the member has to answer from a second
    // thread: greeting in, greeting out, next message in, accept out. Each step is bounded, about
    // 40 s in all (10 + 10 + 5 + 10 + 5), so the join below returns.
    std::thread answer([&] {
        Msg m;
        greeted = member.take(svc, 10000) && member.hear(&m, 10000) &&
                  member.say(hello(key, addr)) && member.hear(&m, 10000) &&
                  member.say(av_create(AT_MSGTYPE, AT_INTEGER, MM_ACCEPT, 0));
    });
    harness::Result r = one.lumeno({"start", addr});
    // Joined before any ASSERT, which would leave the test with the thread still joinable and so
    // end the whole process. It also makes greeted readable here.
    answer.join();
    close(svc);
    ASSERT_TRUE(greeted) << one.mgr->err();
    ASSERT_EQ(0, r.exit_code) << r.out << r.err << one.mgr->err();
    ASSERT_TRUE(one.peer_says("LISTEN 0 0")) << one.peer->err();

    // The second list is built by hand because described always sends a proper AT_CAPS list. The
    // last has a string, not a number, in place of the inner list.
    Attribute* bad[] = {
        described(MM_READY,
                  av_create(AT_LOGIN, AT_INTEGER, kBogus, AT_HOST, AT_STRING, "127.0.0.1", 0)),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_READY, AT_USER, AT_LIST,
                  av_create(AT_LOGIN, AT_STRING, "fake", AT_HOST, AT_STRING, "127.0.0.1", 0),
                  AT_CAPS, AT_INTEGER, kBogus, 0),
        routed(MM_ROUTE, av_create(AT_MSGTYPE, AT_INTEGER, M_DATA, AT_USERID, AT_INTEGER, kBogus,
                                   AT_VCTLMSG, AT_INTEGER, 3, 0)),
        routed(MM_ROUTE, av_create(AT_MSGTYPE, AT_INTEGER, M_DISPLAY, AT_USERID, AT_STRING, key,
                                   AT_TEXT, AT_INTEGER, kBogus, 0)),
        av_create(AT_MSGTYPE, AT_INTEGER, MM_ROUTE, AT_MM_INNER, AT_STRING, "inner", 0),
    };
    for (Attribute* l : bad)
        ASSERT_TRUE(member.say(l));
    // The first valid MM_READY, and the one that adds the member: had either bad one counted,
    // ADDED would show more than once.
    ASSERT_TRUE(member.say(described(
        MM_READY, av_create(AT_LOGIN, AT_STRING, "fake", AT_HOST, AT_STRING, "127.0.0.1", 0))));
    // Code 9 tells this message from the bad M_DATA above, which carries 3.
    ASSERT_TRUE(
        member.say(routed(MM_ROUTE, av_create(AT_MSGTYPE, AT_INTEGER, M_DATA, AT_USERID, AT_STRING,
                                              key, AT_VCTLMSG, AT_INTEGER, 9, 0))));
    EXPECT_TRUE(one.mgr->wait_for_stderr("with attribute", 5, 8000)) << one.mgr->err();
    EXPECT_TRUE(one.peer_says("ADDED fake@127.0.0.1 vcaps=5")) << one.peer->err();
    EXPECT_TRUE(one.peer_says("DATA fake@127.0.0.1 code=9", 15000)) << one.peer->err();
    EXPECT_EQ(1, one.count_in_peer("ADDED "));
    EXPECT_EQ(1, one.count_in_peer("DATA "));
    EXPECT_EQ(0, one.count_in_peer("ConfClient: dropped")) << "the hub relayed it";
    EXPECT_TRUE(one.peer->running());
    EXPECT_TRUE(one.mgr->running());
}

}  // namespace
