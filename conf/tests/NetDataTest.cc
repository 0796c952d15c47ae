// Reading datagrams so that their sender is named: an empty datagram is
// input like any other and must not stay at the head of the queue.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "conf/ConfUser.h"
#include "conf/NetData.h"
#include "net/IPaddr.h"
#include "net/NetList.h"
#include "net/Udp.h"

namespace {

bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// A channel's socket, a sender on loopback and the user it is known as.
struct Channel : testing::Test {
    void SetUp() override
    {
        svc = new Udp;
        list.append(svc);
        ASSERT_EQ(svc->svc_create(nullptr, -1), 0);
        from = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(from, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        socklen_t len = sizeof sa;
        getsockname(from, reinterpret_cast<sockaddr*>(&sa), &len);
        Udp* known = new Udp;
        std::string name = "127.0.0.1/" + std::to_string(ntohs(sa.sin_port));
        ASSERT_EQ(known->clnt_create(name.c_str(), svc->fd), 0);
        known->client = &user;
        list.append(known);
    }
    void TearDown() override { close(from); }
    void send(const std::string& bytes)
    {
        sockaddr_in to = *svc->u_rcvaddr->iaddr();
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(sendto(from, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }

    NetList list;
    Udp* svc = nullptr;
    int from = -1;
    ConfUser user{nullptr, "someone@127.0.0.1", nullptr};
};

TEST_F(Channel, EmptyDatagramIsTakenOffAndTheNextOneRead)
{
    send("");
    send("hello");
    NetData d(nullptr, svc, svc->fd);
    char buf[64];
    ConfUser* who = &user;
    EXPECT_EQ(d.recvfrom(buf, sizeof buf, &who), 0);
    EXPECT_EQ(who, nullptr);
    EXPECT_EQ(d.recvfrom(buf, sizeof buf, &who), 5);
    EXPECT_EQ(who, &user);
    EXPECT_FALSE(readable(svc->fd));
}

TEST_F(Channel, PeekDropsAnEmptyDatagramAndSizesTheNext)
{
    send("");
    send("hello");
    NetData d(nullptr, svc, svc->fd);
    ConfUser* who = nullptr;
    EXPECT_EQ(d.peek(&who), 0);
    EXPECT_EQ(d.peek(&who), 5);
    EXPECT_EQ(who, &user);
    char buf[64];
    EXPECT_EQ(d.recvfrom(buf, sizeof buf, &who), 5);
    EXPECT_FALSE(readable(svc->fd));
}

}  // namespace
