// Other participants' data and connections: an empty datagram is input
// like any other and must not stay at the head of the queue, a stream
// whose peer stops inside a record is given up, and so is a connection
// whose greeting is never answered, without anyone waiting for it; and
// connections nobody claims cannot pile up; a batch may tell when each
// datagram came.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "conf/ConfChnl.h"
#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "conf/NetData.h"
#include "conf/Prog.h"
#include "conf/tests/PollClient.h"
#include "net/IPaddr.h"
#include "net/NetList.h"
#include "net/Tcp.h"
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

// A sender on loopback of its own: its socket and its raw address.
struct Sender {
    Sender()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
        socklen_t len = sizeof at;
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    }
    ~Sender() { close(fd); }
    std::string name() const { return "127.0.0.1/" + std::to_string(ntohs(at.sin_port)); }
    int fd;
    sockaddr_in at{};
};

// One read takes everything waiting: each datagram keeps its own sender
// and length, and what nobody known sent, what is empty and what is longer
// than the room are dropped and counted without costing their neighbours.
// A stamped batch gives each datagram the time the kernel took it, not
// the time it was read; a plain one, or a socket that keeps no times,
// gives none.
TEST_F(Channel, AStampedBatchTellsWhenEachDatagramCame)
{
    auto real_us = [] {
        timespec t;
        clock_gettime(CLOCK_REALTIME, &t);
        return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
    };
    NetData d(nullptr, svc, svc->fd);
    NetBatch stamped(4, 64), plain(4, 64);
    stamped.keep_times();
    send("early");
    ASSERT_EQ(d.recv(&stamped), 1);
    EXPECT_EQ(stamped.came_us(0), 0);

    int on = 1;
    ASSERT_EQ(setsockopt(svc->fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on), 0);
    // The kernel starts stamping arrivals a moment after it is asked to;
    // until then it stamps a datagram when it is read.
    bool stamping = false;
    for (int tries = 0; tries < 100 && !stamping; ++tries) {
        int64_t t = real_us();
        send("warm");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(d.recv(&stamped), 1);
        stamping = stamped.came_us(0) < t + 5000;
    }
    ASSERT_TRUE(stamping);
    std::vector<int64_t> sent;
    for (const char* word : {"a", "b"}) {
        // The stamp, not the read, is what a later read must not move.
        sent.push_back(real_us());
        send(word);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(d.recv(&stamped), 2);
    int64_t read = real_us();
    // A busy host may take a datagram in late, but never before it was
    // sent nor after it was read; each keeps its own time.
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(stamped.came_us(i), sent[static_cast<size_t>(i)] - 1000) << i;
        EXPECT_LE(stamped.came_us(i), read + 1000) << i;
    }
    EXPECT_LT(stamped.came_us(0), stamped.came_us(1));
    send("c");
    ASSERT_EQ(d.recv(&plain), 1);
    EXPECT_EQ(plain.came_us(0), 0);
}

TEST_F(Channel, ABatchKeepsEachSenderAndDropsOnlyWhatBreaksARule)
{
    const int room = 64;
    Sender other_end, stranger;
    ConfUser other{nullptr, "other@127.0.0.1", nullptr};
    Udp* known = new Udp;
    ASSERT_EQ(known->clnt_create(other_end.name().c_str(), svc->fd), 0);
    known->client = &other;
    list.append(known);
    sockaddr_in to = *svc->u_rcvaddr->iaddr();
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    struct Case {
        int fd;
        std::string bytes;
        ConfUser* taken_as;  // null: dropped
    };
    const std::vector<Case> cases = {
        {from, "one", &user},
        {from, std::string(room + 1, 'L'), nullptr},
        {other_end.fd, "", nullptr},
        {stranger.fd, "x", nullptr},
        {other_end.fd, "two", &other},
        {from, std::string(room, 'F'), &user},
        {other_end.fd, "three", &other},
    };
    for (const Case& c : cases)
        ASSERT_EQ(sendto(c.fd, c.bytes.data(), c.bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof to),
                  static_cast<ssize_t>(c.bytes.size()));
    NetBatch batch(16, room);
    NetData d(nullptr, svc, svc->fd);
    ASSERT_EQ(d.recv(&batch), static_cast<int>(cases.size()));
    size_t k = 0;
    for (const Case& c : cases) {
        if (!c.taken_as)
            continue;
        ASSERT_LT(static_cast<int>(k), batch.size());
        int i = static_cast<int>(k++);
        EXPECT_EQ(batch.who(i), c.taken_as) << c.bytes;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(batch.data(i)),
                              static_cast<size_t>(batch.length(i))),
                  c.bytes);
    }
    EXPECT_EQ(batch.size(), static_cast<int>(k));
    EXPECT_EQ(batch.strangers, 1u);
    EXPECT_EQ(batch.empty, 1u);
    EXPECT_EQ(batch.oversize, 1u);
    EXPECT_FALSE(readable(svc->fd));

    // A batch smaller than the queue takes its first ones and leaves the
    // rest, in order, for the next read; an empty socket gives 0 at once.
    for (const char* word : {"a", "b", "c"})
        send(word);
    NetBatch two(2, room);
    ASSERT_EQ(d.recv(&two), 2);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two.data(1)[0], 'b');
    ASSERT_EQ(d.recv(&two), 1);
    EXPECT_EQ(two.data(0)[0], 'c');
    EXPECT_EQ(d.recv(&two), 0);
    EXPECT_EQ(two.size(), 0);
}

// Everything waiting on a receiver's socket, in order.
std::vector<std::string> drain(int fd)
{
    std::vector<std::string> got;
    char buf[2048];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) >= 0)
        got.emplace_back(buf, static_cast<size_t>(n));
    return got;
}

bool second_peer(Network* n, void* peer)
{
    return n == peer;
}

// A frame through the batch to three peers, the middle one unreachable:
// each peer that can be reached gets every packet in order, in the form
// chosen for it (a packet without another form goes as it is), and the
// unreachable one costs a report per packet and nothing else.
TEST(ChannelBatch, EachPeerGetsItsPacketsInOrderPastOneThatFails)
{
    ConfChnl ch(nullptr, 0);
    Udp* svc = new Udp;
    ch.c_netlist->append(svc);
    ASSERT_EQ(svc->svc_create(nullptr, -1), 0);
    Sender first, second;
    Udp* to_first = new Udp;
    Udp* nowhere = new Udp;
    Udp* to_second = new Udp;
    ASSERT_EQ(to_first->clnt_create(first.name().c_str(), svc->fd), 0);
    // Port 0 is refused by the sender's own system: nothing leaves.
    ASSERT_EQ(nowhere->clnt_create("127.0.0.1/0", svc->fd), 0);
    ASSERT_EQ(to_second->clnt_create(second.name().c_str(), svc->fd), 0);
    for (Udp* u : {to_first, nowhere, to_second})
        ch.c_netlist->append(u);

    struct Packet {
        std::string plain, sealed;  // sealed empty: no other form
    };
    const std::vector<Packet> frame = {
        {"p0", "s0-sealed"}, {"p1", ""}, {"p2-longer", "s2"}, {"p3", "s3"}, {"p4", "s4"}};
    SendBatch b(8, 16, 16);
    for (const Packet& p : frame) {
        std::memcpy(b.next(), p.plain.data(), p.plain.size());
        std::memcpy(b.next_alt(), p.sealed.data(), p.sealed.size());
        b.add(static_cast<int>(p.plain.size()), static_cast<int>(p.sealed.size()));
    }
    testing::internal::CaptureStderr();
    int sent = ch.send(&b, second_peer, to_second);
    std::string err = testing::internal::GetCapturedStderr();

    std::vector<std::string> want_first, want_second;
    int want_bytes = 0;
    for (const Packet& p : frame) {
        want_first.push_back(p.plain);
        want_second.push_back(p.sealed.empty() ? p.plain : p.sealed);
        want_bytes += static_cast<int>(want_first.back().size() + want_second.back().size());
    }
    EXPECT_EQ(drain(first.fd), want_first);
    EXPECT_EQ(drain(second.fd), want_second);
    EXPECT_EQ(sent, want_bytes);
    size_t reports = 0;
    for (size_t at = err.find("Datagram::send"); at != std::string::npos;
         at = err.find("Datagram::send", at + 1))
        ++reports;
    EXPECT_EQ(reports, frame.size()) << err;
    EXPECT_EQ(b.size(), 0);

    // The batch is ready for the next frame.
    std::memcpy(b.next(), "next", 4);
    b.add(4);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ch.send(&b, nullptr, nullptr), 8);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(drain(first.fd), std::vector<std::string>{"next"});
    EXPECT_EQ(drain(second.fd), std::vector<std::string>{"next"});
}

class Events : public PollClient {
public:
    Events() : PollClient(&prog) {}
    int ctl_dispatch(ConfEvent ev, ConfUser*, Msg*) override
    {
        events.push_back(ev);
        return 0;
    }
    static Prog prog;
    std::vector<ConfEvent> events;
};
Prog Events::prog(kVideoName, kFamilyVersion, 1, "lumenovid", 5);

bool_t xdr_word(XDR* x, u_int* w)
{
    return xdr_u_int(x, w);
}

// A client whose channel 1 has a listening TCP end on loopback.
struct Listening {
    Listening()
    {
        ch = new ConfChnl(&c, 1);
        c.chnlist.append(ch);
        svc = new Tcp;
        ch->c_netlist->append(svc);
        ok = svc->svc_create(nullptr, -1) == 0;
    }
    std::string name() const
    {
        return "127.0.0.1/" + std::to_string(ntohs(svc->t_rcvaddr->iaddr()->sin_port));
    }
    Events c;
    ConfChnl* ch = nullptr;
    Tcp* svc = nullptr;
    bool ok = false;
};

// The peer sends the start of a record and then nothing: reading never
// waits for the rest, and the periodic check gives the stream up once
// the peer's time is over, as a lost connection of that user.
TEST(StreamChannel, PeerSilentInsideARecordIsGivenUp)
{
    Listening l;
    ASSERT_TRUE(l.ok);
    Events& c = l.c;
    ConfChnl* ch = l.ch;
    Tcp* svc = l.svc;
    Tcp client;
    ASSERT_EQ(client.clnt_create(l.name().c_str(), -1), 0);
    pollfd pending{svc->fd, POLLIN, 0};
    ASSERT_EQ(poll(&pending, 1, 2000), 1);
    Network* s = svc->getrqt();
    ASSERT_NE(s, nullptr);
    static_cast<Tcp*>(s)->s_timeout_ms = 50;
    ConfUser* bob = new ConfUser(&c, "bob@127.0.0.1", "bob");
    c.usrlist.append(bob);
    bob->add_net(s);

    const char half[] =
        "\x80\x00\x00\x08"
        "abcd";
    ASSERT_EQ(write(client.fd, half, 8), 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    NetData d(&c, s, s->getrfd());
    ConfUser* who = nullptr;
    u_int w = 0;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(d.recvfrom(reinterpret_cast<xdrproc_t>(xdr_word), &w, &who), Tcp::kPending);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));
    EXPECT_EQ(c.periodic(), 0) << "not before its time";

    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.periodic(), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("inside a record"), std::string::npos);
    EXPECT_EQ(bob->find_net(1), nullptr);
    EXPECT_EQ(ch->c_netlist->num_nodes(), 1);
    ASSERT_EQ(c.events.size(), 1u);
    EXPECT_EQ(c.events[0], CE_DATA_LOST);
}

// A stream connection to bob whose greeting is out: answered, it stays;
// unanswered, the periodic check gives it up as a failed channel.
TEST(StreamChannel, UnansweredGreetingIsGivenUpAnsweredOneKept)
{
    for (bool answer : {true, false}) {
        SCOPED_TRACE(answer ? "answered" : "never answered");
        Listening l;
        ASSERT_TRUE(l.ok);
        Events& c = l.c;
        c.c_answer_ms = 50;
        ConfChnl* ch = l.ch;
        Tcp* svc = l.svc;
        Tcp* out = new Tcp;
        ASSERT_EQ(out->clnt_create(l.name().c_str(), -1), 0);
        ch->c_netlist->append(out);
        ConfUser* bob = new ConfUser(&c, "bob@127.0.0.1", "bob");
        c.usrlist.append(bob);
        bob->add_net(out);
        int far = accept(svc->fd, nullptr, nullptr);
        ASSERT_GE(far, 0);
        char b = 0;
        ASSERT_EQ(write(out->fd, &b, 1), 1);
        c.await_answer(bob, out, 1, new Msg(M_CHNL_CONNECTED));
        ASSERT_EQ(read(far, &b, 1), 1);
        if (answer) {
            ASSERT_EQ(write(far, &b, 1), 1);
            pollfd p{out->fd, POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, 2000), 1);
            c.usr_dat_input_callback(out, out->fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        testing::internal::CaptureStderr();
        c.periodic();
        std::string err = testing::internal::GetCapturedStderr();
        if (answer) {
            EXPECT_NE(bob->find_net(out), nullptr);
            EXPECT_TRUE(c.events.empty());
        } else {
            EXPECT_EQ(bob->find_net(1), nullptr);
            ASSERT_EQ(c.events.size(), 1u);
            EXPECT_EQ(c.events[0], CE_CHNL_FAILED);
            EXPECT_NE(err.find("no answer"), std::string::npos) << err;
        }
        close(far);
    }
}

TEST(StreamChannel, UnclaimedConnectionsAreCappedOldestFirst)
{
    Listening l;
    ASSERT_TRUE(l.ok);
    Events& c = l.c;
    c.c_max_unbound = 4;
    ConfChnl* ch = l.ch;
    Tcp* svc = l.svc;
    sockaddr_in to = *svc->t_rcvaddr->iaddr();
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> fds;
    for (int i = 0; i < 10; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        fds.push_back(fd);
        pollfd p{svc->fd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 2000), 1);
        c.usr_svc_input_callback(svc, svc->fd);
        EXPECT_LE(ch->c_netlist->num_nodes(), 1 + c.c_max_unbound);
    }
    // The first six were closed, the last four are still open.
    for (int i = 0; i < 10; ++i) {
        pollfd p{fds[static_cast<size_t>(i)], POLLIN, 0};
        char b;
        bool closed = poll(&p, 1, 0) == 1 && read(fds[static_cast<size_t>(i)], &b, 1) == 0;
        EXPECT_EQ(closed, i < 6) << i;
        close(fds[static_cast<size_t>(i)]);
    }
}

bool_t xdr_chunk(XDR* x, char* p)
{
    return xdr_opaque(x, p, 1026);
}

class Ticking : public Events {
public:
    void tick() override { ++ticks; }
    int ticks = 0;
};

// A still of 899 records goes on channel 1 to bob, who reads, and to eve,
// who took the connection and never reads. No send waits for eve: bob
// gets the whole still while the loop goes on, and eve's stream is given
// up, once her queue took nothing for its time or once a record no longer
// fits it.
TEST(StreamChannel, PeerThatStopsReadingIsDroppedOthersGetTheStill)
{
    struct {
        const char* what;
        size_t outmax;
    } cases[] = {{"time bound", 2u << 20}, {"size bound", 64u << 10}};
    const int kRecords = 899;
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        Ticking c;
        c.c_outmax = k.outmax;
        ConfChnl* ch = new ConfChnl(&c, 1);
        c.chnlist.append(ch);
        Tcp* svc = new Tcp;
        ch->c_netlist->append(svc);
        ASSERT_EQ(svc->svc_create(nullptr, -1), 0);
        std::string name = "127.0.0.1/" + std::to_string(ntohs(svc->t_rcvaddr->iaddr()->sin_port));
        ConfUser* users[2];
        Tcp* outs[2];
        int far[2];
        const char* who[2] = {"bob", "eve"};
        for (int i = 0; i < 2; ++i) {
            outs[i] = new Tcp;
            ASSERT_EQ(outs[i]->clnt_create(name.c_str(), -1), 0);
            // Little room in the kernel for eve, so her queue is ours.
            int small = 4096;
            if (i == 1)
                setsockopt(outs[i]->fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
            outs[i]->s_timeout_ms = 300;
            outs[i]->n_flags |= 1;
            ch->c_netlist->append(outs[i]);
            users[i] = new ConfUser(&c, (std::string(who[i]) + "@127.0.0.1").c_str(), who[i]);
            c.usrlist.append(users[i]);
            users[i]->add_net(outs[i]);
            far[i] = accept(svc->fd, nullptr, nullptr);
            ASSERT_GE(far[i], 0);
        }
        char chunk[1026];
        memset(chunk, 'y', sizeof chunk);
        const size_t record = 4 + xdr_sizeof(reinterpret_cast<xdrproc_t>(xdr_chunk), chunk);
        std::atomic<bool> sent{false};
        std::atomic<bool> rescued{false};
        size_t bob_got = 0;
        std::thread bob([&] {
            char b[65536];
            pollfd p{far[0], POLLIN, 0};
            while (bob_got < record * kRecords && poll(&p, 1, 20000) == 1) {
                ssize_t n = read(far[0], b, sizeof b);
                if (n <= 0)
                    break;
                bob_got += static_cast<size_t>(n);
            }
        });
        // Only a sender that waits for eve needs her to read at last, and
        // the test then fails instead of hanging.
        std::thread watchdog([&] {
            for (int i = 0; i < 600 && !sent; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            char b[65536];
            while (!sent) {
                rescued = true;
                pollfd p{far[1], POLLIN, 0};
                if (poll(&p, 1, 100) == 1 && read(far[1], b, sizeof b) <= 0)
                    break;
            }
        });
        testing::internal::CaptureStderr();
        for (int i = 0; i < kRecords; ++i) {
            c.send_dat(1, reinterpret_cast<xdrproc_t>(xdr_chunk), chunk);
            c.run_for(1);
        }
        sent = true;
        watchdog.join();
        EXPECT_FALSE(rescued) << "a send waited for the peer that does not read";
        for (int i = 0; i < 100 && users[1]->find_net(1); ++i)
            c.run_for(100);
        bob.join();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(record * kRecords, bob_got);
        EXPECT_NE(users[0]->find_net(1), nullptr);
        EXPECT_EQ(users[1]->find_net(1), nullptr);
        EXPECT_NE(err.find("eve@127.0.0.1 takes nothing sent on channel 1: given up"),
                  std::string::npos)
            << err;
        ASSERT_EQ(c.events.size(), 1u);
        EXPECT_EQ(c.events[0], CE_DATA_LOST);
        EXPECT_GT(c.ticks, 0) << "the loop's timer was served";
        close(far[0]);
        close(far[1]);
    }
}

}  // namespace
