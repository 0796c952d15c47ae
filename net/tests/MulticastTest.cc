#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "net/IPaddr.h"
#include "net/Multicast.h"
#include "net/NetList.h"
#include "net/tests/Netns.h"
#include "net/tests/SilentResolver.h"

namespace {

bool readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

std::string text(NetAddr* a)
{
    char buf[32];
    return a->mkname(buf, sizeof buf);
}

int ttl_of(Multicast& m)
{
    unsigned char t = 0;
    socklen_t len = sizeof t;
    getsockopt(m.m_sfd, IPPROTO_IP, IP_MULTICAST_TTL, &t, &len);
    return t;
}

// Group lines of the calling thread's namespace, as the kernel prints
// them ("E0030204"-style words in host byte order).
bool member_of(const char* group)
{
    in_addr g;
    inet_pton(AF_INET, group, &g);
    char word[16];
    std::snprintf(word, sizeof word, "%08X", g.s_addr);
    std::ifstream in("/proc/thread-self/net/igmp");
    std::stringstream all;
    all << in.rdbuf();
    return all.str().find(word) != std::string::npos;
}

// Every multicast test runs on test hosts made of namespaces, so no group
// is ever joined on this machine's own interfaces.
struct MulticastLink : testing::Test {
    void SetUp() override
    {
        NETNS_REQUIRED();
        link.reset(new nettest::Link);
        ASSERT_TRUE(link->ok());
    }
    std::unique_ptr<nettest::Link> link;
};

TEST_F(MulticastLink, NamesGiveGroupPortAndTimeToLive)
{
    nettest::Enter in(link->a);
    ASSERT_TRUE(in.ok());
    struct Case {
        const char* name;
        int result;
        int ttl;
        bool quiet;
    } cases[] = {
        {"224.2.3.4/5000/16", 0, 16, true},
        {"224.2.3.4/5000", 0, 1, true},  // the port is not a time-to-live
        {"239.255.255.255/5000/255", 0, 255, true},
        {"224.2.3.4/5000/256", -1, 0, false},  // refused, not wrapped to 0
        {"224.2.3.4/5000/x", -1, 0, false},
        {"223.255.255.255/5000/1", -1, 0, true},  // not a group address
        {"240.0.0.1/5000/1", -1, 0, true},
    };
    for (const auto& c : cases) {
        Multicast m;
        testing::internal::CaptureStderr();
        EXPECT_EQ(m.svc_create(c.name, -1), c.result) << c.name;
        std::string err = testing::internal::GetCapturedStderr();
        if (c.result == 0) {
            EXPECT_EQ(ttl_of(m), c.ttl) << c.name;
            EXPECT_EQ(ntohs(m.m_sndaddr->iaddr()->sin_port), 5000);
            EXPECT_TRUE(fcntl(m.fd, F_GETFD) & FD_CLOEXEC);
            EXPECT_TRUE(fcntl(m.m_sfd, F_GETFD) & FD_CLOEXEC);
        }
        EXPECT_EQ(err.empty(), c.quiet) << c.name << ": " << err;
    }
    Multicast bound;
    testing::internal::CaptureStderr();
    EXPECT_EQ(bound.svc_create("224.2.3.4/5000", 3), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Multicast: bound socket is not implemented!\n");
}

TEST_F(MulticastLink, SendsFromTheRealInterfaceAndBothLocalEndsReceive)
{
    const char* group = "224.2.3.4/5000/1";
    Multicast* a1 = new Multicast;
    Multicast* a2 = new Multicast;
    Multicast* other_group = new Multicast;
    NetList a_list;
    a_list.append(a1);
    {
        nettest::Enter in(link->a);
        ASSERT_TRUE(in.ok());
        ASSERT_EQ(a1->svc_create(group, -1), 0);
        ASSERT_EQ(a2->svc_create(group, -1), 0);
        ASSERT_EQ(other_group->svc_create("224.2.3.5/5000/1", -1), 0);
        EXPECT_TRUE(member_of("224.2.3.4"));
    }
    // The node name maps to loopback here; the announced source is the
    // link's address all the same.
    EXPECT_EQ(text(a1->m_rcvaddr).rfind(link->addr_a + "/", 0), 0u) << text(a1->m_rcvaddr);

    Multicast b;
    {
        nettest::Enter in(link->b);
        ASSERT_EQ(b.svc_create(group, -1), 0);
    }
    char pkt[] = "frame";
    EXPECT_EQ(b.send(pkt, 5), 5);
    ASSERT_TRUE(readable(a1->fd, 2000));
    ASSERT_TRUE(readable(a2->fd, 2000));
    // A socket of another group on the same port hears nothing of this one.
    EXPECT_FALSE(readable(other_group->fd, 100));

    // The sender is named by its announced address, and a client end made
    // from that address is the one found.
    Multicast* peer = new Multicast;
    ASSERT_EQ(peer->clnt_create(text(b.m_rcvaddr).c_str(), a1->fd), 0);
    a_list.append(peer);
    EXPECT_EQ(a1->getsender(), peer);
    char buf[16];
    EXPECT_EQ(peer->recv(buf, sizeof buf), 5);
    EXPECT_EQ(a2->recv(buf, sizeof buf), 5);

    // A client end cannot send and does not own the shared socket.
    testing::internal::CaptureStderr();
    EXPECT_EQ(peer->send(pkt, 5), -1);
    testing::internal::GetCapturedStderr();
    delete peer;
    EXPECT_NE(fcntl(a1->fd, F_GETFD), -1);

    // With loopback off, a host hears none of its own packets, on any end.
    EXPECT_EQ(a1->send(pkt, 5), 5);
    ASSERT_TRUE(readable(b.fd, 2000));
    EXPECT_FALSE(readable(a1->fd, 200));
    EXPECT_FALSE(readable(a2->fd, 0));

    delete a2;
    delete other_group;
    {
        nettest::Enter in(link->a);
        EXPECT_TRUE(member_of("224.2.3.4"));  // a1 is still joined
    }
    a_list.empty_list();
    {
        nettest::Enter in(link->a);
        EXPECT_FALSE(member_of("224.2.3.4"));
    }
}

// A host whose resolver never answers and whose hosts file lacks its
// name sends from its real interface without asking the resolver.
TEST(Multicast, SendSocketAsksTheResolverNothing)
{
    NETNS_REQUIRED();
    nettest::Link link;
    ASSERT_TRUE(link.ok());
    nettest::SilentRun run = nettest::beside_a_silent_resolver(link.a, [&link] {
        Multicast m;
        if (m.svc_create("224.2.3.6/5000/1", -1) != 0)
            return 1;
        return text(m.m_rcvaddr).rfind(link.addr_a + "/", 0) == 0 ? 0 : 2;
    });
    if (!run.unavailable.empty())
        GTEST_SKIP() << run.unavailable;
    EXPECT_FALSE(run.asked);
    EXPECT_EQ(run.status, 0);
}

TEST(Multicast, HostWithOnlyLoopbackCompletesServiceCreation)
{
    NETNS_REQUIRED();
    nettest::Netns ns;
    ASSERT_TRUE(ns.ok());
    nettest::Enter in(ns);
    ASSERT_TRUE(in.ok());
    Multicast m;
    ASSERT_EQ(m.svc_create("224.9.9.9/6000/4", -1), 0);
    EXPECT_EQ(text(m.m_rcvaddr).rfind("127.", 0), 0u);
    EXPECT_FALSE(member_of("224.9.9.9"));
    EXPECT_EQ(m.set_ttl(300), -1);
    EXPECT_EQ(m.set_ttl(2), 0);
    EXPECT_EQ(ttl_of(m), 2);

    testing::internal::CaptureStderr();
    m.debug(0);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("\nMulticast::m_sndaddr="), std::string::npos);
    EXPECT_NE(out.find("\n IPaddr::i_addr=224.9.9.9/6000\n"), std::string::npos);
    EXPECT_NE(out.find("\nMulticast::m_sfd=" + std::to_string(m.m_sfd) + "\n"), std::string::npos);
}

}  // namespace
