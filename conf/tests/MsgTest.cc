/*
 * Checks how messages are laid out on a control connection and how they are read back, merged and
 * copied. The fixture joins a connection to a plain socket whose far end the test holds as the
 * manager. Tests read raw bytes there, or write records built by hand with put32, int_element and
 * record, so the wire format is checked independently of the sending code.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "conf/Msg.h"
#include "net/UNaddr.h"
#include "net/UniStr.h"

namespace {

bool readable(int fd, int ms)
{
    // poll also returns 1 when the other end has hung up, so a true result does not promise data.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

void put32(std::string& s, uint32_t v)
{
    for (int sh = 24; sh >= 0; sh -= 8)
        s.push_back(static_cast<char>(v >> sh));
}

// One record holding the given XDR bytes: a last-fragment mark and them.
std::string record(const std::string& body)
{
    std::string r;
    // The top bit marks the last fragment and the other bits hold the length: a 16-byte body gets
    // 0x80000010.
    put32(r, 0x80000000u | static_cast<uint32_t>(body.size()));
    return r + body;
}

// Four words: id, type, value and a flag telling whether another element follows in the same
// message.
std::string int_element(unsigned id, int value, bool more)
{
    std::string s;
    put32(s, id);
    put32(s, 2);
    put32(s, static_cast<uint32_t>(value));
    put32(s, more ? 1 : 0);
    return s;
}

// A control connection to a pretend manager at the other end of a pair.
struct Control : testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        conn.fd = sv[0];
        conn.connected = 1;
        conn.u_sndaddr = new UNaddr("manager");
    }
    void TearDown() override { close(sv[1]); }
    std::string read_peer()
    {
        std::string s;
        char buf[4096];
        // The connection stays open, so there is no end of file to wait for; 50 ms of silence ends
        // the reading.
        while (readable(sv[1], 50)) {
            ssize_t n = read(sv[1], buf, sizeof buf);
            if (n <= 0)
                break;
            s.append(buf, static_cast<size_t>(n));
        }
        return s;
    }
    int sv[2] = {-1, -1};
    UniStr conn;
};

TEST_F(Control, EmptyMessageIsNotSent)
{
    // A message made with type 0 holds no attributes, and not even an empty record may reach the
    // peer.
    Msg m(0);
    EXPECT_EQ(m.send(&conn), -1);
    EXPECT_FALSE(readable(sv[1], 50));
}

TEST_F(Control, AttributesGoOutInIdOrder)
{
    Msg m(M_DISPLAY);
    m.add(AT_FROMAPP, AT_STRING, "vid", AT_TEXT, AT_STRING, "hi", 0);
    ASSERT_EQ(m.send(&conn), 0);
    std::string got = read_peer();
    ASSERT_GE(got.size(), 12u);
    EXPECT_EQ(static_cast<unsigned char>(got[0]) & 0x80, 0x80);  // one whole record
    // The first four bytes are the record mark, so the first element's id is at offset 4. It
    // belongs to AT_FROMAPP, which sorts ahead of the message type although it was added later.
    EXPECT_EQ(got.substr(4, 4), std::string("\0\0\0\x11", 4));   // 17 first
    EXPECT_EQ(m.find_int(AT_MSGTYPE, -1), M_DISPLAY);
    EXPECT_EQ(m.m_list->next->id, AT_MSGTYPE);
    EXPECT_EQ(m.m_list->next->next->id, AT_TEXT);
}

TEST_F(Control, TwoMessagesInOneWriteBothArrive)
{
    // The records take 4 + 16 and 4 + 32 bytes. Writing all 56 at once lets the first recv pull in
    // both.
    std::string both =
        record(int_element(AT_MSGTYPE, M_SHOW, false)) +
        record(int_element(AT_CHANNEL, 1, true) + int_element(AT_MSGTYPE, M_HIDE, false));
    ASSERT_EQ(write(sv[1], both.data(), both.size()), static_cast<ssize_t>(both.size()));

    Msg m;
    ASSERT_EQ(m.recv(&conn), 0);
    EXPECT_EQ(m.find_int(AT_MSGTYPE, -1), M_SHOW);
    EXPECT_EQ(m.m_more, 1);
    // Nothing left on the socket: the second message is only in the
    // connection's buffer and must be read without waiting.
    EXPECT_FALSE(readable(conn.fd, 0));
    ASSERT_EQ(m.recv(&conn), 0);
    EXPECT_EQ(m.find_int(AT_MSGTYPE, -1), M_HIDE);
    EXPECT_EQ(m.find_int(AT_CHANNEL, -1), 1);
    EXPECT_EQ(m.m_more, 0);
}

TEST_F(Control, UnknownAttributeTypeDoesNotLoseTheMessage)
{
    std::string body;
    // This element is only id, type and the flag 1: it has no value, and the message type follows
    // it.
    put32(body, 2000);  // an attribute of a type from a newer peer
    put32(body, 9);
    put32(body, 1);
    body += int_element(AT_MSGTYPE, M_DATA, false);
    std::string rec = record(body);
    ASSERT_EQ(write(sv[1], rec.data(), rec.size()), static_cast<ssize_t>(rec.size()));
    Msg m;
    ASSERT_EQ(m.recv(&conn), 0);
    EXPECT_EQ(m.find_int(AT_MSGTYPE, -1), M_DATA);
    // The marker 7 would come back if the attribute were absent. Null shows that it was kept,
    // without a value.
    EXPECT_EQ(m.find(2000, reinterpret_cast<void*>(7)), nullptr);
    Msg copy(&m);
    EXPECT_EQ(copy.find_int(AT_MSGTYPE, -1), M_DATA);
    EXPECT_EQ(copy.m_more, 0);
}

TEST_F(Control, LostConnectionLeavesTheMessageEmpty)
{
    // The message starts out filled, so the empty list below shows that a failed recv drops old
    // contents.
    Msg m(M_STATUS);
    close(sv[1]);
    // Keeps TearDown from closing the same descriptor number a second time.
    sv[1] = -1;
    EXPECT_EQ(m.recv(&conn), -1);
    EXPECT_EQ(m.m_list, nullptr);
    EXPECT_EQ(m.m_more, 0);
}

TEST(Msg, ClearAddAndCopy)
{
    Msg m(M_DATA);
    m.clear(0);
    EXPECT_EQ(m.find(AT_MSGTYPE, reinterpret_cast<void*>(5)), reinterpret_cast<void*>(5));
    m.clear(M_ATTACH);
    // The chain is deliberately out of id order, and one id sorts before the message type, so add
    // has to place each element and not just append.
    Attribute* extra =
        av_create(AT_PID, AT_INTEGER, 42, AT_LEVEL, AT_INTEGER, 2, AT_FROMAPP, AT_STRING, "x", 0);
    m.add(extra);
    std::vector<unsigned short> ids;
    for (Attribute* p = m.m_list; p; p = p->next)
        ids.push_back(p->id);
    EXPECT_EQ(ids, (std::vector<unsigned short>{AT_FROMAPP, AT_MSGTYPE, AT_LEVEL, AT_PID}));

    Msg copy(&m);
    // The original is emptied before the copy is read, which shows that the copy has attributes of
    // its own.
    m.clear(0);
    EXPECT_EQ(copy.find_int(AT_PID, -1), 42);
}

}  // namespace
