#include <gtest/gtest.h>

#include <rpc/rpc.h>

#include <cstring>
#include <string>
#include <vector>

#include "snapshot/HqPacket.h"
#include "snapshot/StillRecord.h"
#include "video/MediaEnvelope.h"
#include "video/MediaSealer.h"
#include "video/StillOpener.h"
#include "video/StillSealer.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The video key a participant gives its peers.
void raw_key(const MediaSealer& s, unsigned char key[MEDIA_KEY_BYTES])
{
    char text[128];
    s.key_text(text, sizeof text);
    ASSERT_EQ(MEDIA_TEXT_KEY, parse_media_key_text(text, nullptr, key));
}

// Two participants with their video keys and the still keys of both
// directions made as each makes them from the other's text.
struct Pair {
    MediaSealer a, b;
    StillSealer a_to_b;
    StillOpener b_from_a;
    Pair()
    {
        unsigned char ka[MEDIA_KEY_BYTES], kb[MEDIA_KEY_BYTES];
        unsigned char to[MEDIA_KEY_BYTES], from[MEDIA_KEY_BYTES], unused[MEDIA_KEY_BYTES];
        raw_key(a, ka);
        raw_key(b, kb);
        EXPECT_TRUE(a.still_keys(kb, to, unused));
        EXPECT_TRUE(a_to_b.set_key(to));
        EXPECT_TRUE(b.still_keys(ka, unused, from));
        b_from_a.expect_protection();
        EXPECT_TRUE(b_from_a.set_key(from));
    }
};

// Still packet i of a small frame, as a sender fills it.
Bytes frame_bytes()
{
    Bytes f(40 * 30 * 3);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<unsigned char>(i * 7);
    return f;
}

// The record as it travels: the XDR bytes of one record.
Bytes wire(StillRecord& r)
{
    Bytes out(STILL_MAX_SEALED + 64);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(out.data()), static_cast<u_int>(out.size()),
                  XDR_ENCODE);
    EXPECT_TRUE(StillRecord::xdr_convert(&x, &r));
    out.resize(xdr_getpos(&x));
    xdr_destroy(&x);
    return out;
}

// Packet i sealed by the pair's sender, as bytes on the wire.
Bytes sealed_record(StillSealer& s, Bytes& frame, uint32_t i)
{
    HqPacket p;
    p.point_at(frame.data(), 40, 30, i);
    EXPECT_EQ(0, p.encode());
    p.data = nullptr;
    StillRecord r;
    r.sealed = true;
    int n = s.seal(p.buffer, static_cast<int>(p.length), r.bytes, sizeof r.bytes, &r.counter);
    EXPECT_GT(n, 0);
    r.length = static_cast<u_int>(n);
    return wire(r);
}

// What the receiver makes of the bytes of one record: the result of
// opening it (STILL_FORGED also for what does not decode), and the
// packet's index when it was taken.
struct Taken {
    int how;
    int index;
};
Taken receive(StillOpener& o, const Bytes& bytes)
{
    StillRecord r;
    XDR x;
    Bytes copy = bytes;
    xdrmem_create(&x, reinterpret_cast<char*>(copy.data()), static_cast<u_int>(copy.size()),
                  XDR_DECODE);
    bool ok = StillRecord::xdr_convert(&x, &r);
    xdr_destroy(&x);
    if (!ok)
        return {-1, -1};
    if (!r.sealed) {
        int index = o.take_plain() ? static_cast<int>(r.packet.index) : -1;
        r.packet.xdr_free();
        return {-2, index};
    }
    unsigned char opened[STILL_MAX_SEALED];
    int n = 0;
    STILL_OPEN how =
        o.open(r.counter, r.bytes, static_cast<int>(r.length), opened, sizeof opened, &n);
    if (how == STILL_FORGED || how == STILL_REPLAYED)
        return {how, -1};
    HqPacket p;
    if (!StillRecord::decode_opened(opened, n, &p))
        return {STILL_FORGED, -1};
    return {how, static_cast<int>(p.index)};
}

TEST(StillSeal, ASealedRecordOpensToThePacketAndAPlainOneKeepsItsWireForm)
{
    Pair pair;
    Bytes frame = frame_bytes();
    Bytes rec = sealed_record(pair.a_to_b, frame, 1);
    EXPECT_EQ(STILL_SEAL_WORD, (uint32_t(rec[0]) << 24 | rec[1] << 16 | rec[2] << 8 | rec[3]));
    // Nothing of the picture shows through.
    EXPECT_EQ(std::string::npos,
              std::string(rec.begin(), rec.end())
                  .find(std::string(frame.begin() + 1026, frame.begin() + 1042)));

    StillRecord r;
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(rec.data()), static_cast<u_int>(rec.size()),
                  XDR_DECODE);
    ASSERT_TRUE(StillRecord::xdr_convert(&x, &r));
    xdr_destroy(&x);
    ASSERT_TRUE(r.sealed);
    unsigned char opened[STILL_MAX_SEALED];
    int n = 0;
    ASSERT_EQ(STILL_OPENED, pair.b_from_a.open(r.counter, r.bytes, static_cast<int>(r.length),
                                               opened, sizeof opened, &n));
    HqPacket p;
    ASSERT_TRUE(StillRecord::decode_opened(opened, n, &p));
    EXPECT_EQ(1u, p.index);
    EXPECT_EQ(40u, p.width);
    EXPECT_EQ(30u, p.height);
    ASSERT_EQ(1026u, p.data_length);
    EXPECT_EQ(0, std::memcmp(p.data, frame.data() + 1026, 1026));

    // A plain record reads and writes as it always did.
    HqPacket plain;
    plain.point_at(frame.data(), 40, 30, 2);
    ASSERT_EQ(0, plain.encode());
    Bytes plain_bytes(plain.buffer, plain.buffer + plain.length);
    StillRecord as_read;
    xdrmem_create(&x, reinterpret_cast<char*>(plain_bytes.data()),
                  static_cast<u_int>(plain_bytes.size()), XDR_DECODE);
    ASSERT_TRUE(StillRecord::xdr_convert(&x, &as_read));
    xdr_destroy(&x);
    EXPECT_FALSE(as_read.sealed);
    EXPECT_EQ(2u, as_read.packet.index);
    EXPECT_EQ(plain_bytes, wire(as_read));
    as_read.packet.xdr_free();
    plain.data = nullptr;
}

// Runs of records a forger on the stream may leave: each record's fate
// at the receiver, in order.
TEST(StillSeal, ForgedReplayedSplicedAndPlainRecordsAreRefused)
{
    Bytes frame = frame_bytes();
    struct Case {
        const char* name;
        std::vector<int> indices;    // records the sender seals, in order
        std::vector<int> delivered;  // which of them arrive, in order (-1: a plain one)
        std::vector<int> expect;     // the receiver's result for each
        int flip = -1;               // byte flipped in the delivered record of that place
    } cases[] = {
        {"in order", {0, 1, 2}, {0, 1, 2}, {STILL_OPENED, STILL_OPENED, STILL_OPENED}},
        {"a record again",
         {0, 1},
         {0, 1, 0, 1},
         {STILL_OPENED, STILL_OPENED, STILL_REPLAYED, STILL_REPLAYED}},
        {"one left out", {0, 1, 2}, {0, 2}, {STILL_OPENED, STILL_GAP}},
        {"plain in a protected stream", {0}, {-1, 0}, {-2, STILL_OPENED}},
        {"altered data", {0, 1}, {0, 1}, {STILL_OPENED, STILL_FORGED}, 30},
        {"altered counter", {0, 1}, {0, 1}, {STILL_OPENED, STILL_FORGED}, 11},
        {"a length past the bound", {0}, {0}, {-1}, 14},
    };
    for (const Case& c : cases) {
        Pair pair;
        std::vector<Bytes> sent;
        for (int i : c.indices)
            sent.push_back(sealed_record(pair.a_to_b, frame, static_cast<uint32_t>(i)));
        ASSERT_EQ(c.delivered.size(), c.expect.size()) << c.name;
        for (size_t k = 0; k < c.delivered.size(); ++k) {
            Bytes rec;
            if (c.delivered[k] < 0) {
                HqPacket p;
                p.point_at(frame.data(), 40, 30, 0);
                EXPECT_EQ(0, p.encode());
                rec.assign(p.buffer, p.buffer + p.length);
                p.data = nullptr;
            } else {
                rec = sent[static_cast<size_t>(c.delivered[k])];
            }
            if (c.flip >= 0 && k == c.delivered.size() - 1)
                rec[static_cast<size_t>(c.flip)] ^= 0x40;
            Taken t = receive(pair.b_from_a, rec);
            EXPECT_EQ(c.expect[k], t.how) << c.name << " record " << k;
            if (t.how == STILL_OPENED || t.how == STILL_GAP)
                EXPECT_EQ(c.indices[static_cast<size_t>(c.delivered[k])], t.index) << c.name;
            else
                EXPECT_EQ(-1, t.index) << c.name;
        }
    }
}

// What one receiver is sent opens for no other, even in a stream that
// is just as far along; and the sender's counter never restarts under a
// key it holds, so a nonce is never used twice.
TEST(StillSeal, ARecordForOneReceiverOpensForNoOtherAndCountersNeverRestart)
{
    MediaSealer a, b, c;
    unsigned char ka[MEDIA_KEY_BYTES], kb[MEDIA_KEY_BYTES], kc[MEDIA_KEY_BYTES];
    raw_key(a, ka);
    raw_key(b, kb);
    raw_key(c, kc);
    unsigned char to_b[MEDIA_KEY_BYTES], to_c[MEDIA_KEY_BYTES], from[MEDIA_KEY_BYTES],
        unused[MEDIA_KEY_BYTES];
    ASSERT_TRUE(a.still_keys(kb, to_b, unused));
    ASSERT_TRUE(a.still_keys(kc, to_c, unused));
    EXPECT_NE(0, std::memcmp(to_b, to_c, sizeof to_b));
    // Neither direction's key is the other's, nor the video key.
    ASSERT_TRUE(a.still_keys(kb, unused, from));
    EXPECT_NE(0, std::memcmp(to_b, from, sizeof to_b));
    EXPECT_NE(0, std::memcmp(to_b, ka, sizeof to_b));

    StillSealer for_b, for_c;
    ASSERT_TRUE(for_b.set_key(to_b));
    ASSERT_TRUE(for_c.set_key(to_c));
    StillOpener c_from_a;
    ASSERT_TRUE(c.still_keys(ka, unused, from));
    c_from_a.expect_protection();
    ASSERT_TRUE(c_from_a.set_key(from));
    Bytes frame = frame_bytes();
    Bytes meant_for_b = sealed_record(for_b, frame, 0);
    EXPECT_EQ(STILL_FORGED, receive(c_from_a, meant_for_b).how);
    Bytes meant_for_c = sealed_record(for_c, frame, 0);
    EXPECT_EQ(STILL_OPENED, receive(c_from_a, meant_for_c).how);
    EXPECT_EQ(1u, c_from_a.forged);

    // The key again, as a second text brings it: the count goes on.
    ASSERT_TRUE(for_b.set_key(to_b));
    EXPECT_EQ(1u, for_b.sealed());
    ASSERT_TRUE(c_from_a.set_key(from));
    EXPECT_EQ(STILL_REPLAYED, receive(c_from_a, meant_for_c).how);
}

// A peer that cannot protect sends plain records and they are taken;
// once both ends protect, a sealed record before the key came is no
// still either.
TEST(StillSeal, PlainRecordsAreTakenOnlyFromAPeerThatCannotProtect)
{
    StillOpener plain_peer;
    EXPECT_TRUE(plain_peer.take_plain());
    EXPECT_EQ(1u, plain_peer.taken);
    StillOpener waiting;
    waiting.expect_protection();
    EXPECT_EQ(MEDIA_AWAITING, waiting.state);
    EXPECT_FALSE(waiting.take_plain());
    EXPECT_EQ(1u, waiting.plain);
    Pair pair;
    Bytes frame = frame_bytes();
    EXPECT_EQ(STILL_FORGED, receive(waiting, sealed_record(pair.a_to_b, frame, 0)).how);
}

}  // namespace
