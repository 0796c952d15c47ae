/*
 * Tests the stream ends Tcp and UniStr over real sockets, on loopback and in a scratch directory.
 * TcpPair builds a listener, a client and the accepted stream; most of the work is writing XDR
 * records at the client, through send or as raw bytes, and checking what recv returns on the
 * accepted side. There 1 means another record is already held, 0 that none is, kPending that no
 * record is whole yet, and -1 a failure. UnixPath covers when the socket file is made, replaced
 * and removed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "conf/Attribute.h"
#include "net/IPaddr.h"
#include "net/NetList.h"
#include "net/Tcp.h"
#include "net/UNaddr.h"
#include "net/UniStr.h"
#include "tests/harness/ScratchHome.h"

namespace {

xdrproc_t const kAttr = reinterpret_cast<xdrproc_t>(xdr_Attribute);

bool readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

// The output callback of the XDR record stream; out is the string given to xdrrec_create as its
// handle. Returning len reports the whole piece as written, since any other value would fail the
// encode.
int writer(void* out, void* buf, int len)
{
    static_cast<std::string*>(out)->append(static_cast<char*>(buf), static_cast<size_t>(len));
    return len;
}

// The record-marked bytes of one list, as a peer would write them.
std::string record_of(Attribute* l)
{
    std::string out;
    XDR x;
    // Zero sizes let the library choose its buffers, and no read callback is needed because this
    // stream only encodes.
    xdrrec_create(&x, 0, 0, &out, nullptr, writer);
    x.x_op = XDR_ENCODE;
    EXPECT_TRUE(xdr_Attribute(&x, l));
    // Sets the last-fragment mark and flushes; without it the tail of the bytes would stay in the
    // stream's buffer and out would lack them.
    EXPECT_TRUE(xdrrec_endofrecord(&x, TRUE));
    xdr_destroy(&x);
    return out;
}

void write_all(int fd, const std::string& s)
{
    ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

// A listening TCP end on loopback, one connected client and the stream
// the listener accepted for it.
struct TcpPair : testing::Test {
    // No port is asked for, so the one the kernel chose is read back from t_rcvaddr before the
    // client can connect. The wait for the listener comes before getrqt so that a connection is
    // queued for it to accept. A test can call this again for a fresh set of ends.
    void SetUp() override
    {
        svc = new Tcp;
        list.append(svc);
        ASSERT_EQ(svc->svc_create(nullptr, -1), 0);
        port = ntohs(svc->t_rcvaddr->iaddr()->sin_port);
        ASSERT_NE(port, 0);
        client.reset(new Tcp);
        ASSERT_EQ(client->clnt_create(("127.0.0.1/" + std::to_string(port)).c_str(), -1), 0);
        ASSERT_TRUE(readable(svc->fd, 2000));
        peer = static_cast<Tcp*>(svc->getrqt());
        ASSERT_NE(peer, nullptr);
    }
    NetList list;
    Tcp* svc = nullptr;
    Tcp* peer = nullptr;
    std::unique_ptr<Tcp> client;
    int port = 0;
};

// The two nodes are the listener and the accepted stream; client is not in the list. The sender
// address peer holds must equal the client's own local address, and each name gets its own buffer
// because both are used in one comparison.
TEST_F(TcpPair, AcceptedStreamJoinsTheListAndNamesThePeer)
{
    EXPECT_EQ(list.num_nodes(), 2);
    EXPECT_EQ(peer->is_connected(), 1);
    EXPECT_EQ(svc->is_connected(), 0);
    EXPECT_TRUE(fcntl(peer->fd, F_GETFD) & FD_CLOEXEC);
    std::unique_ptr<NetAddr> local(client->locaddr());
    char a[32], b[32];
    EXPECT_STREQ(peer->sndaddr()->mkname(a, sizeof a), local->mkname(b, sizeof b));
    EXPECT_EQ(peer->getsender(), peer);
    EXPECT_EQ(peer->protocol(), CP_TCP);
}

// Both records go out in one write, so the first recv takes all the bytes off the socket and
// returns 1 for the record still held. A caller that polled instead of heeding the 1 would wait
// although a record is there. The second recv returns 0 and leaves no record stream in s_xdrs.
TEST_F(TcpPair, RecordsBackToBackGiveOneThenZero)
{
    Attribute* one = av_create(AT_MSGTYPE, AT_INTEGER, 1, 0);
    Attribute* two = av_create(AT_MSGTYPE, AT_INTEGER, 2, AT_TEXT, AT_STRING, "second", 0);
    write_all(client->fd, record_of(one) + record_of(two));
    av_destroy(one);
    av_destroy(two);
    ASSERT_TRUE(readable(peer->fd, 2000));

    Attribute got{};
    EXPECT_EQ(peer->recv(kAttr, &got), 1);
    EXPECT_EQ(av_find_int(&got, AT_MSGTYPE, -1), 1);
    xdr_free(kAttr, reinterpret_cast<char*>(&got));
    EXPECT_FALSE(readable(peer->fd, 0));  // the rest is in the record buffer

    got = Attribute{};
    EXPECT_EQ(peer->recv(kAttr, &got), 0);
    EXPECT_STREQ(static_cast<char*>(av_find(&got, AT_TEXT, nullptr)), "second");
    xdr_free(kAttr, reinterpret_cast<char*>(&got));
    EXPECT_EQ(peer->s_xdrs, nullptr);
}

// The object holds eight strings of 60000 bytes, and send must return more than those 480000
// because ids, lengths and record marks come on top. It has to go on after partial writes although
// keepsend is 0, and must leave that setting as it was.
TEST_F(TcpPair, XdrSendsWholeRecordsEvenWithoutKeepsend)
{
    // Larger than the socket buffers, on a non-blocking socket that only
    // takes part of a write at a time.
    Attribute* big = nullptr;
    std::string chunk(60000, 'q');
    for (int i = 0; i < 8; ++i)
        big = av_set(big, attr_create(AT_TEXT, AT_STRING, chunk.c_str()));
    client->keepsend(0);
    fcntl(client->fd, F_SETFL, O_NONBLOCK);

    Attribute got{};
    int r = -2;
    // The reader has to run at the same time: nobody else empties the socket, so the sender would
    // find no room to go on.
    std::thread reader([&] { r = peer->recv(kAttr, &got); });
    int sent = client->send(kAttr, big);
    reader.join();
    EXPECT_GT(sent, 8 * 60000);
    EXPECT_EQ(client->s_keepsend, 0);
    EXPECT_EQ(r, 0);
    int n = 0;
    for (Attribute* p = &got; p; p = p->next)
        n += p->value.type == AT_STRING && chunk == p->value.v.s;
    EXPECT_EQ(n, 8);
    xdr_free(kAttr, reinterpret_cast<char*>(&got));
    av_destroy(big);

    // Raw sends without keepsend stop after the first write.
    std::string huge(8 << 20, 'r');
    int first = client->send(&huge[0], static_cast<int>(huge.size()));
    EXPECT_GT(first, 0);
    EXPECT_LT(first, static_cast<int>(huge.size()));
    char none[1];
    EXPECT_EQ(client->send(none, 0), 0);
}

// One character over AV_MAX_STRING makes the encode fail. Nothing of the record may have gone out
// by then, or the peer would be left waiting inside it.
TEST_F(TcpPair, ObjectThatCannotBeEncodedSendsNothing)
{
    std::string over(AV_MAX_STRING + 1, 'x');
    Attribute* l = av_create(AT_TEXT, AT_STRING, over.c_str(), 0);
    EXPECT_EQ(client->send(kAttr, l), -1);
    av_destroy(l);
    EXPECT_FALSE(readable(peer->fd, 100));
}

TEST_F(TcpPair, ClosedPeerGivesMinusOneBothWays)
{
    client.reset();
    Attribute got{};
    EXPECT_EQ(peer->recv(kAttr, &got), -1);
    EXPECT_EQ(peer->s_xdrs, nullptr);
    xdr_free(kAttr, reinterpret_cast<char*>(&got));

    // Writing to the gone peer fails without a SIGPIPE that would end
    // the program.
    Attribute* l = av_create(AT_MSGTYPE, AT_INTEGER, 3, 0);
    testing::internal::CaptureStderr();
    int r = 0;
    // The first sends after the close can still succeed, as the kernel learns that the peer is
    // gone only from the answer to them. The loop therefore allows 50 tries and stops at the first
    // failure.
    for (int i = 0; i < 50 && r >= 0; ++i)
        r = peer->send(kAttr, l);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, -1);
    av_destroy(l);
}

// Half of a record is sent and the client stays open, so it is the 200 ms limit that has to end
// the recv. The bound of 2000 ms leaves room for a slow machine and still tells a timeout from a
// freeze.
TEST_F(TcpPair, PeerStallingInsideARecordDoesNotFreezeTheReader)
{
    peer->s_timeout_ms = 200;
    Attribute* l = av_create(AT_TEXT, AT_STRING, "abcdefghijklmnopqrstuvwxyz", 0);
    std::string rec = record_of(l);
    av_destroy(l);
    write_all(client->fd, rec.substr(0, rec.size() / 2));

    Attribute got{};
    auto t0 = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    EXPECT_EQ(peer->recv(kAttr, &got), -1);
    std::string err = testing::internal::GetCapturedStderr();
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_LT(ms, 2000);
    EXPECT_NE(err.find("inside a record"), std::string::npos);
    xdr_free(kAttr, reinterpret_cast<char*>(&got));
}

// The text has 30000 characters against a cap of 1000. The send runs in its own thread and its
// result is ignored, because the reader may give the connection up while bytes are still being
// written.
TEST_F(TcpPair, RecordOverTheCapIsALostConnection)
{
    peer->s_maxrec = 1000;
    std::string text(30000, 'w');
    Attribute* l = av_create(AT_TEXT, AT_STRING, text.c_str(), 0);
    std::thread w([&] { client->send(kAttr, l); });
    Attribute got{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(peer->recv(kAttr, &got), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("record longer than 1000"),
              std::string::npos);
    // The thread still uses l, so it has to end before l is destroyed.
    w.join();
    xdr_free(kAttr, reinterpret_cast<char*>(&got));
    av_destroy(l);
}

// Streams of other participants are read a whole record at a time and
// never wait: a peer that stops inside a record holds nobody's input up.
TEST_F(TcpPair, WholeRecordsArriveInPiecesWithoutWaiting)
{
    peer->s_whole = 1;
    Attribute* one = av_create(AT_MSGTYPE, AT_INTEGER, 1, 0);
    Attribute* two = av_create(AT_MSGTYPE, AT_INTEGER, 2, AT_TEXT, AT_STRING, "second", 0);
    std::string recs = record_of(one) + record_of(two);
    av_destroy(one);
    av_destroy(two);
    Attribute got{};

    // With their marks the first record takes 20 bytes and the second 44, so cut is 64 / 2 + 3 =
    // 35, which is 15 bytes into the second. The three bytes sent first do not even fill a 4-byte
    // record mark.
    size_t cut = recs.size() / 2 + 3;  // inside the second record
    write_all(client->fd, recs.substr(0, 3));
    ASSERT_TRUE(readable(peer->fd, 2000));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(peer->recv(kAttr, &got), Tcp::kPending);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));

    write_all(client->fd, recs.substr(3, cut - 3));
    ASSERT_TRUE(readable(peer->fd, 2000));
    EXPECT_EQ(peer->recv(kAttr, &got), 0);  // the first; the second is not whole
    EXPECT_EQ(av_find_int(&got, AT_MSGTYPE, -1), 1);
    xdr_free(kAttr, reinterpret_cast<char*>(&got));
    EXPECT_EQ(peer->recv(kAttr, &got), Tcp::kPending);

    // The rest of the second record goes out together with a full copy of both, so three whole
    // records are held at once and recv returns 1, 1 and then 0.
    write_all(client->fd, recs.substr(cut) + recs);
    ASSERT_TRUE(readable(peer->fd, 2000));
    got = Attribute{};
    EXPECT_EQ(peer->recv(kAttr, &got), 1);
    EXPECT_STREQ(static_cast<char*>(av_find(&got, AT_TEXT, nullptr)), "second");
    xdr_free(kAttr, reinterpret_cast<char*>(&got));
    for (int want : {1, 0}) {
        got = Attribute{};
        EXPECT_EQ(peer->recv(kAttr, &got), want);
        xdr_free(kAttr, reinterpret_cast<char*>(&got));
    }
}

// Far more than one read of the socket: every record comes out once and
// in order, the socket read again only once those held are taken.
TEST_F(TcpPair, ManyWholeRecordsAreAllTakenInOrder)
{
    peer->s_whole = 1;
    const int kRecords = 600;
    std::string text(1000, 't');
    std::thread w([&] {
        for (int i = 0; i < kRecords; ++i) {
            Attribute* l =
                av_create(AT_MSGTYPE, AT_INTEGER, i, AT_TEXT, AT_STRING, text.c_str(), 0);
            client->send(kAttr, l);
            av_destroy(l);
        }
    });
    int next = 0;
    // recv is called again while it returns 1, because records already held no longer show in
    // poll. On 0 or kPending the loop goes back to waiting for the socket, and 5 seconds of
    // silence end it short of kRecords.
    while (next < kRecords && readable(peer->fd, 5000)) {
        int r;
        do {
            Attribute got{};
            r = peer->recv(kAttr, &got);
            if (r >= 0) {
                EXPECT_EQ(av_find_int(&got, AT_MSGTYPE, -1), next++);
            }
            xdr_free(kAttr, reinterpret_cast<char*>(&got));
        } while (r == 1);
        ASSERT_NE(r, -1);
    }
    w.join();
    EXPECT_EQ(next, kRecords);
}

TEST_F(TcpPair, WholeRecordsAreRefusedWhenBrokenLongOrStalled)
{
    Attribute got{};
    // The byte strings are given with their lengths because a zero byte would end a C string
    // early. The first mark announces 4096 bytes against a cap of 1000; the marks of the closed
    // and stalled cases announce 64, of which four follow.
    struct Case {
        const char* what;
        std::string bytes;
        bool close;
        const char* says;
    } cases[] = {
        // A mark that promises more than the cap is refused at once.
        {"announced too long", std::string("\x80\x00\x10\x00", 4), false, "longer than 1000"},
        // Fragments that never end a record count towards the cap too.
        {"endless fragments", std::string(8000, '\0'), false, "longer than 1000"},
        {"closed inside a record",
         std::string("\x80\x00\x00\x40"
                     "abcd",
                     8),
         true, nullptr},
        {"stalled",
         std::string("\x80\x00\x00\x40"
                     "abcd",
                     8),
         false, "inside a record"},
        // Whole, but not the object it should hold.
        {"does not decode", std::string("\x80\x00\x00\x04\xff\xff\xff\xff", 8), false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();  // a fresh pair; the old ones stay in the list until the end
        peer->s_whole = 1;
        peer->s_maxrec = 1000;
        peer->s_timeout_ms = 100;
        write_all(client->fd, c.bytes);
        if (c.close)
            client.reset();
        ASSERT_TRUE(readable(peer->fd, 2000));
        testing::internal::CaptureStderr();
        int r = peer->recv(kAttr, &got);
        // recv does not wait in this mode, so the 100 ms limit is noticed only by a later call. 50
        // rounds of 10 ms give about 500 ms, enough for the stalled case to run past its limit.
        for (int i = 0; r == Tcp::kPending && i < 50; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            r = peer->recv(kAttr, &got);
        }
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, -1);
        if (c.says) {
            EXPECT_NE(err.find(c.says), std::string::npos) << err;
        }
        xdr_free(kAttr, reinterpret_cast<char*>(&got));
        got = Attribute{};
    }
}

// Only an accepted stream without a client may be reaped, and only once s_unbound_ms has passed:
// the first reap_unbound closes nothing, the one 80 ms later takes the second stream alone.
TEST_F(TcpPair, UnclaimedAcceptedStreamsAreClosedAfterTheLimit)
{
    svc->s_unbound_ms = 50;
    peer->client = reinterpret_cast<ConfUser*>(1);  // claimed: stays
    Tcp second;
    ASSERT_EQ(second.clnt_create(("127.0.0.1/" + std::to_string(port)).c_str(), -1), 0);
    ASSERT_TRUE(readable(svc->fd, 2000));
    ASSERT_NE(svc->getrqt(), nullptr);
    EXPECT_EQ(list.num_nodes(), 3);
    EXPECT_EQ(svc->reap_unbound(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(svc->reap_unbound(), 1);
    EXPECT_EQ(list.num_nodes(), 2);
    EXPECT_TRUE(list.is_member(peer));
    // The 1 was a mere marker that points to no object, so it is taken back before the ends are
    // torn down.
    peer->client = nullptr;
    // The closed stream's peer sees the end of the connection.
    ASSERT_TRUE(readable(second.fd, 2000));
    char c;
    EXPECT_EQ(read(second.fd, &c, 1), 0);
}

TEST_F(TcpPair, DumpShowsBothAddresses)
{
    testing::internal::CaptureStderr();
    peer->debug(0);
    std::string out = testing::internal::GetCapturedStderr();
    char head[64];
    std::snprintf(head, sizeof head,
                  "Tcp=%lx\nTcp::t_sndaddr=", reinterpret_cast<unsigned long>(peer));
    EXPECT_EQ(out.rfind(head, 0), 0u);
    EXPECT_NE(out.find("\n IPaddr::i_addr=127.0.0.1/"), std::string::npos);
    EXPECT_NE(out.find("\nTcp::t_rcvaddr="), std::string::npos);
}

// No create call was made, so there is no descriptor to wait on and recv has to return -1 at once
// instead of running into a timeout.
TEST(Tcp, StreamWithoutSocketFailsAtOnce)
{
    Tcp t;
    Attribute got{};
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(t.recv(kAttr, &got), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    xdr_free(kAttr, reinterpret_cast<char*>(&got));
    EXPECT_EQ(t.getrqt(), nullptr);
}

TEST(Tcp, UnreachableServiceFailsAndLeavesNoSocket)
{
    Tcp probe;
    ASSERT_EQ(probe.svc_create("127.0.0.1/0", -1), 0);
    std::string name = "127.0.0.1/" + std::to_string(ntohs(probe.t_rcvaddr->iaddr()->sin_port));
    close(probe.fd);  // nothing listens there any more
    // probe must forget the number, or it would later close a descriptor that t may have been
    // given in the meantime.
    probe.fd = -1;
    Tcp t;
    EXPECT_EQ(t.clnt_create(name.c_str(), -1), -1);
    EXPECT_EQ(t.fd, -1);
}

struct UnixPath : testing::Test {
    harness::ScratchHome home;
    std::string path() { return home.path() + "/ctl"; }
};

// The mask 077 covers group and others, so the socket must be open to its owner alone. The inner
// scope ends both objects, after which the file has to be gone.
TEST_F(UnixPath, ServiceEndMakesAPrivateSocketAndRemovesIt)
{
    {
        UniStr s;
        ASSERT_EQ(s.svc_create(path().c_str(), -1), 0);
        struct stat st;
        ASSERT_EQ(lstat(path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 077, 0u);

        UniStr c;
        ASSERT_EQ(c.clnt_create(path().c_str(), -1), 0);
        EXPECT_EQ(c.protocol(), CP_UNISTR);
        EXPECT_EQ(c.locaddr(), nullptr);
    }
    EXPECT_NE(access(path().c_str(), F_OK), 0);
}

TEST_F(UnixPath, StaleFileIsReplacedOnlyWhenItIsOurSocket)
{
    {
        // A socket file left behind by an end that did not clean up.
        UniStr old;
        ASSERT_EQ(old.svc_create(path().c_str(), -1), 0);
        // With u_crtfile cleared the destructor leaves the file in place, as an end that was
        // killed would.
        old.u_crtfile = 0;
    }
    ASSERT_EQ(access(path().c_str(), F_OK), 0);
    {
        UniStr s;
        EXPECT_EQ(s.svc_create(path().c_str(), -1), 0);
    }
    EXPECT_NE(access(path().c_str(), F_OK), 0);

    // Anything else stays, and the service end is not made.
    FILE* f = std::fopen(path().c_str(), "w");
    std::fputs("keep", f);
    std::fclose(f);
    UniStr s;
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.svc_create(path().c_str(), -1), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is not a socket of this user"),
              std::string::npos);
    EXPECT_EQ(s.fd, -1);
    struct stat st;
    ASSERT_EQ(lstat(path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    unlink(path().c_str());
}

// The socket is made by this process and then given away with chown, which needs root. The refused
// svc_create must leave the file, so the test removes it itself.
TEST_F(UnixPath, SocketOfAnotherUserIsNotRemoved)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a socket file to another user";
    passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    {
        UniStr other;
        ASSERT_EQ(other.svc_create(path().c_str(), -1), 0);
        other.u_crtfile = 0;
    }
    ASSERT_EQ(chown(path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    UniStr s;
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.svc_create(path().c_str(), -1), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(access(path().c_str(), F_OK), 0);
    unlink(path().c_str());
}

TEST_F(UnixPath, DumpShowsAddressesAndTheFileFlag)
{
    UniStr s;
    ASSERT_EQ(s.svc_create(path().c_str(), -1), 0);
    testing::internal::CaptureStderr();
    s.debug(0);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("\nUniStr::u_sndaddr=0\n"), std::string::npos);
    EXPECT_NE(out.find("\n UNaddr::u_addr=" + path() + "\n"), std::string::npos);
    EXPECT_NE(out.find("\nUniStr::u_crtfile=1\n"), std::string::npos);
}

}  // namespace
