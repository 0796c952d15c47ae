/*
 * Tests Udp over real loopback sockets: binding, sharing a descriptor, telling senders apart and
 * sending raw bytes or XDR objects. UdpFixture keeps a service end in a list; getsender on that
 * end peeks at the next datagram and returns the list's end for its source, adding one when the
 * source is new. The datagram stays queued, so a recv has to take it before getsender can see the
 * next. An empty or refused datagram is read by getsender itself.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "conf/Attribute.h"
#include "net/IPaddr.h"
#include "net/NetList.h"
#include "net/Udp.h"

namespace {

bool readable(int fd, int ms = 50)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

// F_GETFD fails on a closed descriptor. The answer holds only until the number is given out again.
bool open_fd(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

std::string loopback_name(Udp& svc)
{
    return "127.0.0.1/" + std::to_string(ntohs(svc.u_rcvaddr->iaddr()->sin_port));
}

// A plain socket on loopback that sends datagrams to a service end.
struct Sender {
    // The socket is not bound here; its first sendto gives it a port that it then keeps, so each
    // Sender is one distinct source.
    Sender() { fd = socket(AF_INET, SOCK_DGRAM, 0); }
    ~Sender() { close(fd); }
    void to(Udp& svc, const std::string& bytes)
    {
        sockaddr_in sa = *svc.u_rcvaddr->iaddr();
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(
            sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa),
            static_cast<ssize_t>(bytes.size()));
    }
    int fd;
};

struct UdpFixture : testing::Test {
    void SetUp() override
    {
        svc = new Udp;
        list.append(svc);
        ASSERT_EQ(svc->svc_create(nullptr, -1), 0);
    }
    NetList list;
    Udp* svc = nullptr;
};

TEST_F(UdpFixture, ServiceEndShowsTheChosenPortAndClosesOnExec)
{
    EXPECT_EQ(svc->u_rcvaddr->iaddr()->sin_addr.s_addr, htonl(INADDR_ANY));
    EXPECT_NE(svc->u_rcvaddr->iaddr()->sin_port, 0);
    EXPECT_TRUE(fcntl(svc->fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(svc->protocol(), CP_UDP);
    std::unique_ptr<NetAddr> local(svc->locaddr());
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(static_cast<IPaddr*>(local.get())->iaddr()->sin_port,
              svc->u_rcvaddr->iaddr()->sin_port);
}

// svc_create must take the given descriptor without binding it, which the port of 0 shows, and own
// it from then on: deleting u closes fd.
TEST(Udp, AdoptedDescriptorIsNotBoundButClosed)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    Udp* u = new Udp;
    EXPECT_EQ(u->svc_create("*/0", fd), 0);
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    EXPECT_EQ(sa.sin_port, 0);  // never bound
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    delete u;
    EXPECT_FALSE(open_fd(fd));
}

// The channel's socket is shared by the client ends made for each user and
// by the per-sender networks; only the service end closes it.
TEST_F(UdpFixture, SharedDescriptorOutlivesClientAndPerPeerEnds)
{
    Udp* client = new Udp;
    ASSERT_EQ(client->clnt_create(loopback_name(*svc).c_str(), svc->fd), 0);
    EXPECT_EQ(client->fd, svc->fd);
    EXPECT_EQ(client->close_fd(), 0);
    list.append(client);

    char hello[] = "hello";
    EXPECT_EQ(client->send(hello, 5), 5);  // to itself through the shared socket
    ASSERT_TRUE(readable(svc->fd));
    // The datagram came from the shared socket's own address, which is the
    // client end's peer.
    EXPECT_EQ(svc->getsender(), client);
    char buf[16];
    EXPECT_EQ(client->recv(buf, sizeof buf), 5);

    Sender other;
    other.to(*svc, "x");
    Network* from = svc->getsender();
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(static_cast<Udp*>(from)->fd, svc->fd);
    EXPECT_EQ(from->close_fd(), 0);

    // Deleting the two ends must leave the shared descriptor open and also take them out of the
    // list, which is back to the service end alone.
    int fd = svc->fd;
    delete client;
    delete from;
    EXPECT_TRUE(open_fd(fd));
    EXPECT_EQ(list.num_nodes(), 1);
}

TEST_F(UdpFixture, GetsenderReusesKnownSendersAndAddsOnePerNewOne)
{
    Sender a, b;
    a.to(*svc, "1");
    a.to(*svc, "2");
    b.to(*svc, "3");
    char buf[4];

    Network* first = svc->getsender();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(list.num_nodes(), 2);
    EXPECT_EQ(svc->recv(buf, sizeof buf), 1);
    // The second datagram of a is now in front, so the same object comes back and the list does
    // not grow.
    EXPECT_EQ(svc->getsender(), first);
    EXPECT_EQ(list.num_nodes(), 2);
    EXPECT_EQ(svc->recv(buf, sizeof buf), 1);
    Network* second = svc->getsender();
    EXPECT_NE(second, first);
    EXPECT_EQ(list.num_nodes(), 3);
    // The peeked datagram stays queued for the reader.
    EXPECT_EQ(second->recv(buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], '3');
}

TEST_F(UdpFixture, UnknownSendersAreCapped)
{
    std::vector<std::unique_ptr<Sender>> senders;
    // The loop runs one past the limit, which leaves a single datagram over for the refusal. The
    // Sender objects are kept alive so that their ports stay distinct.
    for (int i = 0; i <= Datagram::MAX_UNKNOWN_SENDERS; ++i) {
        senders.emplace_back(new Sender);
        senders.back()->to(*svc, "x");
    }
    char buf[4];
    testing::internal::CaptureStderr();
    for (int i = 0; i < Datagram::MAX_UNKNOWN_SENDERS; ++i) {
        ASSERT_NE(svc->getsender(), nullptr) << i;
        svc->recv(buf, sizeof buf);
    }
    EXPECT_EQ(svc->getsender(), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("too many unknown senders"),
              std::string::npos);
    EXPECT_EQ(list.num_nodes(), 1 + Datagram::MAX_UNKNOWN_SENDERS);
    EXPECT_FALSE(readable(svc->fd, 0));  // the dropped datagram was read

    // A sender claimed by a user no longer counts as unknown.
    static_cast<Network*>(list.tail)->client = reinterpret_cast<ConfUser*>(1);
    // The claim brings the count one under the limit, so the sender refused before is accepted now
    // and becomes the tail. The claimed end is then tail->prev, where the marker is cleared again.
    senders.back()->to(*svc, "y");
    EXPECT_NE(svc->getsender(), nullptr);
    static_cast<Network*>(list.tail->prev)->client = nullptr;
}

TEST_F(UdpFixture, EmptyDatagramIsReadAndDropped)
{
    Sender a;
    a.to(*svc, "");
    ASSERT_TRUE(readable(svc->fd));
    // An empty datagram still makes the socket readable. Left in the queue it would keep poll
    // returning at once, so getsender has to read it, and its source gets no place in the list.
    EXPECT_EQ(svc->getsender(), nullptr);
    EXPECT_FALSE(readable(svc->fd, 0));
    EXPECT_EQ(list.num_nodes(), 1);
}

TEST_F(UdpFixture, XdrObjectsTravelWholeOrNotAtAll)
{
    Udp client;
    ASSERT_EQ(client.clnt_create(loopback_name(*svc).c_str(), -1), 0);

    Attribute* small = av_create(AT_MSGTYPE, AT_INTEGER, 100, AT_TEXT, AT_STRING, "hi", 0);
    // The integer element takes 16 bytes with the word that follows it. The text takes 20: 8 ahead
    // of the value, a 4-byte length, "hi" padded to 4 and the end-of-list word.
    EXPECT_EQ(client.send(reinterpret_cast<xdrproc_t>(xdr_Attribute), small), 36);
    Attribute got{};
    ASSERT_EQ(svc->recv(reinterpret_cast<xdrproc_t>(xdr_Attribute), &got), 0);
    EXPECT_EQ(av_find_int(&got, AT_MSGTYPE, -1), 100);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_Attribute), reinterpret_cast<char*>(&got));
    av_destroy(small);

    // The text alone has XDR_MAX bytes, so the other words of its element push the object over and
    // send must fail with nothing sent.
    std::string text(Datagram::XDR_MAX, 'x');
    Attribute* big = av_create(AT_TEXT, AT_STRING, text.c_str(), 0);
    EXPECT_EQ(client.send(reinterpret_cast<xdrproc_t>(xdr_Attribute), big), -1);
    av_destroy(big);
    EXPECT_FALSE(readable(svc->fd));

    // Only the bytes that arrived are decoded: the element lacks its
    // end-of-list word.
    Sender s;
    s.to(*svc, std::string("\0\0\1\1\0\0\0\2\0\0\0\x64", 12));
    Attribute cut{};
    EXPECT_EQ(svc->recv(reinterpret_cast<xdrproc_t>(xdr_Attribute), &cut), -1);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_Attribute), reinterpret_cast<char*>(&cut));
}

TEST_F(UdpFixture, RawSendsReportWhatHappened)
{
    Udp client;
    ASSERT_EQ(client.clnt_create(loopback_name(*svc).c_str(), -1), 0);
    char none[1];
    EXPECT_EQ(client.send(none, 0), 0);
    EXPECT_FALSE(readable(svc->fd));

    // A UDP datagram over IPv4 carries at most 65507 bytes, so the kernel refuses this one.
    std::vector<char> huge(70000, 'z');
    testing::internal::CaptureStderr();
    EXPECT_EQ(client.send(huge.data(), static_cast<int>(huge.size())), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Datagram::send"), std::string::npos);
    EXPECT_FALSE(readable(svc->fd));

    // A datagram longer than the read buffer gives the part that fits and
    // the rest is gone.
    std::vector<char> five(5, 'a');
    ASSERT_EQ(client.send(five.data(), 5), 5);
    char buf[3];
    EXPECT_EQ(svc->recv(buf, sizeof buf), 3);
    EXPECT_FALSE(readable(svc->fd, 0));
}

TEST_F(UdpFixture, DumpNamesBothAddressesOneLevelDeeper)
{
    testing::internal::CaptureStderr();
    svc->debug(1);
    std::string out = testing::internal::GetCapturedStderr();
    char want[256];
    // The address of u_rcvaddr is expected twice: as the value of the field and in the first line
    // of the IPaddr's own dump, which is indented one space further.
    std::snprintf(
        want, sizeof want, " Udp=%lx\n Udp::u_sndaddr=0\n Udp::u_rcvaddr=%lx\n  IPaddr=%lx\n",
        reinterpret_cast<unsigned long>(svc), reinterpret_cast<unsigned long>(svc->u_rcvaddr),
        reinterpret_cast<unsigned long>(svc->u_rcvaddr));
    EXPECT_EQ(out.substr(0, std::strlen(want)), want);
    EXPECT_NE(out.find("  IPaddr::i_addr=0.0.0.0/"), std::string::npos);
}

}  // namespace
