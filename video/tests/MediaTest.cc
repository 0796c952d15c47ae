/*
 * Checks the protection of video packets from both ends: a MediaSealer wraps plain packets in
 * authenticated envelopes, and a MediaPeer decides for every datagram offered whether to open it,
 * pass it as plain or drop it. The key travels as a control text that the sealer writes and the
 * peer reads, and the peer's state, set by those texts, governs what it takes. The tests look at
 * the packet that comes back, empty meaning dropped, and at the peer's counters of opened, forged,
 * replayed and plain datagrams. Sealing moves the sender's counter on, so the order of seal calls
 * matters for the replay test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "video/MediaEnvelope.h"
#include "video/MediaPeer.h"
#include "video/MediaSealer.h"
#include "video/VideoPacket.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// A valid plain packet of n payload bytes, frame f.
Bytes plain_packet(uint32_t frame, int n = 100)
{
    // The parser accepts these headers: version 1, format 32, a 320x240 picture and position 0, 0.
    Bytes p(VIDEO_PACKET_HEADERS + n, 0x11);
    put_rtp_hdr(rtp_hdr{1, 0, 0, 1, 32, 7, 0}, p.data());
    put_cellb_hdr(cellb_hdr{frame, 0, 0, 320, 240}, p.data() + VIDEO_HDR_SIZE);
    return p;
}

Bytes seal(MediaSealer& s, const Bytes& packet)
{
    // Sealing adds exactly MEDIA_OVERHEAD bytes, and the output buffer is given no more room than
    // that.
    Bytes out(packet.size() + MEDIA_OVERHEAD);
    int n = s.seal(packet.data(), static_cast<int>(packet.size()), out.data(),
                   static_cast<int>(out.size()));
    EXPECT_EQ(static_cast<int>(out.size()), n);
    return out;
}

// A receiver holding s's key.
void give_key(MediaSealer& s, MediaPeer& peer)
{
    char text[128];
    s.key_text(text, sizeof text);
    // The peer is told to expect protection first, so from here on it refuses plain packets even
    // if the text were not accepted.
    peer.expect_protection();
    ASSERT_EQ(MEDIA_TEXT_KEY, peer.take_text(text));
}

// Offers one datagram; what was decoded, empty when it was dropped.
Bytes offer(MediaPeer& peer, Bytes datagram)
{
    // The packet pointer is set by accept, so the bytes are copied into the result before scratch
    // goes out of scope.
    unsigned char scratch[VIDEO_MAX_PACKET];
    unsigned char* packet = nullptr;
    int length = 0;
    if (!peer.accept(datagram.data(), static_cast<int>(datagram.size()), scratch, sizeof scratch,
                     &packet, &length))
        return {};
    return Bytes(packet, packet + length);
}

TEST(MediaSeal, ASealedPacketOpensToItselfAndIsNoPlainPacket)
{
    MediaSealer s;
    ASSERT_TRUE(s.ok());
    MediaPeer peer;
    give_key(s, peer);
    // The datagram must fail the plain parser too, otherwise a receiver without protection could
    // take an envelope for a picture.
    Bytes p = plain_packet(3, 1438), d = seal(s, p);
    rtp_hdr r;
    cellb_hdr c;
    EXPECT_NE(PACKET_OK, parse_video_packet(d.data(), static_cast<int>(d.size()), &r, &c));
    // The packet is not readable inside its envelope.
    EXPECT_EQ(std::search(d.begin(), d.end(), p.begin() + 8, p.begin() + 20), d.end());
    EXPECT_EQ(p, offer(peer, d));
    EXPECT_EQ(MEDIA_PROTECTED, peer.state);
    EXPECT_EQ(1u, peer.opened);
}

TEST(MediaSeal, TamperedOrForeignEnvelopesAreDroppedAsForged)
{
    // The second sealer has a key of its own, which the peer below is not given.
    MediaSealer s, other;
    Bytes p = plain_packet(1);
    struct Case {
        const char* what;
        Bytes datagram;
    } cases[] = {
        {"header byte", seal(s, p)},
        {"body byte", seal(s, p)},
        {"tag byte", seal(s, p)},
        {"key id", seal(s, p)},
        {"truncated", seal(s, p)},
        {"another key", seal(other, p)},
        {"marker alone", Bytes(1, MEDIA_MARKER)},
    };
    // The changes reach every region of the envelope: byte 5 lies in the header, MEDIA_HEADER + 30
    // in the sealed body, the last byte in the tag, and byte 1 is the key id.
    cases[0].datagram[5] ^= 1;
    cases[1].datagram[MEDIA_HEADER + 30] ^= 0x80;
    cases[2].datagram.back() ^= 1;
    cases[3].datagram[1] ^= 1;
    // Still longer than the bare overhead, so it is the failed check of the contents and not the
    // length alone that has to reject it.
    cases[4].datagram.resize(MEDIA_OVERHEAD + 10);
    uint32_t forged = 0;
    // A fresh peer for each case keeps its counters at zero, so exactly one forged and one plain
    // drop can be expected.
    for (auto& c : cases) {
        MediaPeer peer;
        give_key(s, peer);
        EXPECT_TRUE(offer(peer, c.datagram).empty()) << c.what;
        EXPECT_EQ(1u, peer.forged) << c.what;
        forged += peer.forged;
        // A plain packet is no way round it either.
        EXPECT_TRUE(offer(peer, p).empty()) << c.what;
        EXPECT_EQ(1u, peer.plain) << c.what;
    }
    EXPECT_EQ(7u, forged);
}

TEST(MediaSeal, ReplaysAreDroppedAndLateOnesWithinTheWindowTaken)
{
    MediaSealer s;
    MediaPeer peer;
    give_key(s, peer);
    std::vector<Bytes> sent;
    // Ten packets more than the window holds, so that the newest one pushes the oldest ones out of
    // it.
    for (int i = 0; i < MediaPeer::kWindow + 10; i++)
        sent.push_back(seal(s, plain_packet(static_cast<uint32_t>(i))));
    // Out of order, within the window: every one is taken once.
    EXPECT_FALSE(offer(peer, sent[5]).empty());
    EXPECT_FALSE(offer(peer, sent[2]).empty());
    EXPECT_TRUE(offer(peer, sent[5]).empty());
    EXPECT_TRUE(offer(peer, sent[2]).empty());
    EXPECT_EQ(2u, peer.replayed);
    // A forgery with a high counter moves nothing.
    Bytes forged = sent.back();
    forged.back() ^= 1;
    EXPECT_TRUE(offer(peer, forged).empty());
    // Packet 3 would be out of the window if the forged counter had been believed, so taking it
    // shows the window moves only after the tag is checked.
    EXPECT_FALSE(offer(peer, sent[3]).empty());
    // Far ahead: what lies beyond the window behind is a replay even
    // when it was never seen.
    EXPECT_FALSE(offer(peer, sent.back()).empty());
    // The newest packet is number kWindow + 9, so packet 4 is kWindow + 5 behind it and falls
    // outside the window.
    EXPECT_TRUE(offer(peer, sent[4]).empty());
    // This is packet 11, kWindow - 2 behind the newest and so still inside.
    EXPECT_FALSE(offer(peer, sent[sent.size() - MediaPeer::kWindow + 1]).empty());
    EXPECT_TRUE(offer(peer, sent.back()).empty());
    // The four are packets 5 and 2 offered twice, packet 4 beyond the window, and the newest one
    // repeated.
    EXPECT_EQ(4u, peer.replayed);
    EXPECT_EQ(1u, peer.forged);
}

TEST(MediaSeal, WhatEachStateTakes)
{
    MediaSealer s;
    Bytes p = plain_packet(1);
    char key[128];
    s.key_text(key, sizeof key);
    // Each row starts from a fresh peer, applies the capability and then the text, and offers one
    // plain and one sealed packet. A capable peer takes no plain packets until its sender says
    // "P", so losing the key text cannot quietly turn protection off.
    struct Case {
        const char* what;
        bool capable;
        const char* text;  // the sender's control text, if any
        bool plain_taken, sealed_taken;
        MEDIA_STATE state;
    } cases[] = {
        {"peer that cannot protect", false, nullptr, true, false, MEDIA_PLAIN},
        {"capable, key not come", true, nullptr, false, false, MEDIA_AWAITING},
        {"capable with key", true, key, false, true, MEDIA_PROTECTED},
        {"sender says plain", true, "P", true, false, MEDIA_PLAIN},
        {"a bad text changes nothing", true, "K 1 00", false, false, MEDIA_AWAITING},
    };
    for (auto& c : cases) {
        MediaPeer peer;
        if (c.capable)
            peer.expect_protection();
        if (c.text)
            peer.take_text(c.text);
        EXPECT_EQ(c.state, peer.state) << c.what;
        EXPECT_EQ(c.plain_taken, !offer(peer, p).empty()) << c.what;
        EXPECT_EQ(c.sealed_taken, !offer(peer, seal(s, p)).empty()) << c.what;
    }
    // A key held keeps opening what was sealed before the sender went plain.
    MediaPeer peer;
    peer.take_text(key);
    // Sealed before the "P" arrives but offered after it, like a packet overtaken on the network.
    Bytes late = seal(s, p);
    peer.take_text("P");
    EXPECT_EQ(p, offer(peer, late));
    EXPECT_EQ(p, offer(peer, p));
}

TEST(MediaSeal, KeyTexts)
{
    unsigned char key[MEDIA_KEY_BYTES];
    uint8_t id = 0;
    const std::string hex(32, 'a');
    // A key text is "K", one space, a decimal id from 0 to 255, one space and exactly 32 hex
    // digits. The bad rows each break one of these: id 256, 33 digits, 31 digits, a double space,
    // and the digit "g".
    struct Case {
        std::string text;
        MEDIA_KEY_TEXT kind;
    } cases[] = {
        {"K 7 " + hex, MEDIA_TEXT_KEY},
        {"K 255 " + hex, MEDIA_TEXT_KEY},
        {"K 256 " + hex, MEDIA_TEXT_BAD},
        {"K 7 " + hex + "a", MEDIA_TEXT_BAD},
        {"K 7 " + hex.substr(1), MEDIA_TEXT_BAD},
        {"K  7 " + hex, MEDIA_TEXT_BAD},
        {"K 7 " + std::string(31, 'a') + "g", MEDIA_TEXT_BAD},
        {"P", MEDIA_TEXT_PLAIN},
        {"?", MEDIA_TEXT_REQUEST},
        {"", MEDIA_TEXT_BAD},
        {"PP", MEDIA_TEXT_BAD},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.kind, parse_media_key_text(c.text.c_str(), &id, key)) << c.text;
    EXPECT_EQ(MEDIA_TEXT_BAD, parse_media_key_text(nullptr, &id, key));
    MediaSealer s;
    char text[128];
    s.key_text(text, sizeof text);
    // What a sealer writes must read back through the same parser, with the id it reports itself.
    ASSERT_EQ(MEDIA_TEXT_KEY, parse_media_key_text(text, &id, key));
    EXPECT_EQ(s.key_id(), id);
    // Two conferences never share a key.
    MediaSealer t;
    char other[128];
    t.key_text(other, sizeof other);
    EXPECT_STRNE(text, other);
}

TEST(MediaSeal, AMissingKeyIsAskedForAtMostOncePerInterval)
{
    MediaSealer s;
    MediaPeer peer;
    peer.expect_protection();
    // No sealed packet has come yet, so there is nothing a key would be needed for.
    EXPECT_FALSE(peer.key_wanted(0));
    offer(peer, seal(s, plain_packet(1)));
    EXPECT_TRUE(peer.key_wanted(10000));
    offer(peer, seal(s, plain_packet(2)));
    // The interval counts from the request granted at 10000: one millisecond short of it is
    // refused, and the full interval is granted.
    EXPECT_FALSE(peer.key_wanted(10000 + MediaPeer::kRequestIntervalMs - 1));
    EXPECT_TRUE(peer.key_wanted(10000 + MediaPeer::kRequestIntervalMs));
    give_key(s, peer);
    // Once the key is held there is no more asking, however much time has passed.
    EXPECT_FALSE(peer.key_wanted(100000));
}

}  // namespace
