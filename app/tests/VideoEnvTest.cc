#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "app/Video.h"
#include "conf/ConfChnl.h"
#include "conf/ConfUser.h"
#include "conf/ConfUserList.h"
#include "net/NetList.h"
#include "net/Udp.h"

namespace {

struct Limit {
    const char* text;  // null: unset
    int want;
};

TEST(VideoEnv, MaxPacket)
{
    const Limit cases[] = {
        {nullptr, 1458},
        {"", 1458},
        {"0", 1458},
        {"-3", 1458},
        {"abc", 1458},
        {"12abc", 1458},
        {"1000", 1000},
        {" 1000", 1000},
        {"9000", 8192},
        {"8192", 8192},
        {"99999999999999999999999", 8192},
        {"-99999999999999999999999", 1458},
        // Too small to carry one cell code behind the headers.
        {"1", 24},
        {"23", 24},
        {"24", 24},
    };
    for (const Limit& c : cases)
        EXPECT_EQ(Video::max_packet_from(c.text), c.want) << (c.text ? c.text : "(unset)");
}

TEST(VideoEnv, ReceiveBuffer)
{
    const Limit cases[] = {
        {nullptr, 65536}, {"0", 65536},      {"junk", 65536},  {"-5", 0},
        {"4096", 4096},   {"100000", 65536}, {"65536", 65536}, {"4294967296", 65536},
    };
    for (const Limit& c : cases)
        EXPECT_EQ(Video::rcvbuf_from(c.text), c.want) << (c.text ? c.text : "(unset)");
}

// Sixteen senders on one multicast socket overflowed a buffer sized for
// one; the share grows with the senders and never overflows.
TEST(VideoEnv, SharedReceiveBufferGrowsWithItsSenders)
{
    struct Case {
        int per_sender, senders, want;
    };
    const Case cases[] = {
        {65536, 1, 65536},
        {65536, 0, 65536},
        {65536, 15, 983040},
        {0, 15, 0},
        {-1, 3, 0},
        {4096, 3, 12288},
        {65536, 1 << 20, 64 << 20},
        {INT_MAX, INT_MAX, 64 << 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Video::rcvbuf_for(c.per_sender, c.senders), c.want)
            << c.per_sender << " x " << c.senders;
}

// Every peer's client end shares its channel's one socket; a user on
// another channel, or on none, sends nothing into it.
TEST(VideoEnv, SendersAreTheUsersOfTheVideoSocket)
{
    ConfChnl video(nullptr, 0), stills(nullptr, 1);
    Udp* svc = new Udp;
    video.c_netlist->append(svc);
    ASSERT_EQ(0, svc->svc_create(nullptr, -1));
    Udp* other = new Udp;
    stills.c_netlist->append(other);
    ASSERT_EQ(0, other->svc_create(nullptr, -1));
    ConfUserList users;
    const char* keys[] = {"ann@127.0.0.1", "bob@127.0.0.1", "cy@127.0.0.1", "di@127.0.0.1"};
    for (int i = 0; i < 4; i++) {
        ConfUser* u = new ConfUser(nullptr, keys[i], nullptr);
        users.append(u);
        if (i < 2) {
            Udp* end = new Udp;
            video.c_netlist->append(end);
            std::string name = "127.0.0.1/" + std::to_string(9000 + i);
            ASSERT_EQ(0, end->clnt_create(name.c_str(), svc->fd));
            u->add_net(end);
        } else if (i == 2) {
            u->add_net(other);
        }
    }
    EXPECT_EQ(2, Video::senders_on(users, svc->fd));
    EXPECT_EQ(0, Video::senders_on(users, other->fd));
    EXPECT_EQ(0, Video::senders_on(users, -1));
    users.empty_list();
}

int rcvbuf_of(int fd)
{
    int v = 0;
    socklen_t len = sizeof v;
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &v, &len);
    return v;
}

// The configured size only ever raises the buffer: below the system's
// own it would drop packets the system would have kept.
TEST(VideoEnv, ReceiveBufferIsRaisedNeverLowered)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    int small = 4096;
    ASSERT_EQ(0, setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small));
    int before = rcvbuf_of(fd);
    ASSERT_LT(before, 65536);
    EXPECT_TRUE(Video::raise_rcvbuf(fd, 65536));
    int raised = rcvbuf_of(fd);
    EXPECT_GE(raised, 65536);
    EXPECT_TRUE(Video::raise_rcvbuf(fd, 16384));
    EXPECT_EQ(raised, rcvbuf_of(fd));
    EXPECT_FALSE(Video::raise_rcvbuf(-1, 16384));
    close(fd);
}

}  // namespace
