#ifndef VIDEO_MEDIAPEER_H
#define VIDEO_MEDIAPEER_H

#include <cstdint>

#include "video/GcmCipher.h"
#include "video/MediaEnvelope.h"

// What a receiver expects of one sender's video datagrams.
enum MEDIA_STATE {
    // Plain packets: a peer that cannot protect, or one that said its
    // video comes plain (a multicast group with such a member).
    MEDIA_PLAIN = 0,
    // Both ends protect, the sender's key has not come yet: nothing is
    // taken, plain or sealed.
    MEDIA_AWAITING = 1,
    // Only packets sealed with the sender's key are taken.
    MEDIA_PROTECTED = 2,
};

const char* media_state_text(MEDIA_STATE s);

// The receiving side of one sender's protected video: its key, a cipher
// context made once and reused, the replay window and the counts of what
// was dropped. Nothing is allocated per packet.
class MediaPeer {
public:
    // Counters further back than this behind the highest seen are dropped
    // as replays; reordering on a network stays well within it.
    static const int kWindow = 128;
    // A missing key is asked for again at most this often.
    static const int kRequestIntervalMs = 2000;

    MediaPeer() = default;
    MediaPeer(const MediaPeer&) = delete;
    MediaPeer& operator=(const MediaPeer&) = delete;

    // Both ends protect: from now on only sealed packets are taken.
    void expect_protection();
    // The sender's AT_VMEDIAKEY text. A key, or "plain", changes the
    // state; the result says what the text was.
    MEDIA_KEY_TEXT take_text(const char* text);

    // One datagram from this sender. True when it is to be decoded: then
    // *packet and *length name the packet (in datagram, or opened into
    // scratch of room bytes). False when it was dropped; it is counted.
    bool accept(unsigned char* datagram, int length, unsigned char* scratch, int room,
                unsigned char** packet, int* packet_length);
    // True once per interval while sealed packets come that no key held
    // opens: the caller asks the sender for its key again.
    bool key_wanted(uint64_t now_ms);

    MEDIA_STATE state = MEDIA_PLAIN;
    // Dropped: sealed but not opened (wrong tag, unknown key, malformed),
    // replayed, and plain where only sealed ones are taken.
    uint32_t forged = 0;
    uint32_t replayed = 0;
    uint32_t plain = 0;
    uint32_t opened = 0;

private:
    bool fresh(uint64_t counter) const;
    void mark(uint64_t counter);

    GcmCipher cipher_{false};
    uint8_t key_id_ = 0;
    bool want_key_ = false;
    uint64_t asked_ms_ = 0;
    bool asked_ = false;
    // The highest counter opened and a bit per counter below it.
    bool seen_any_ = false;
    uint64_t highest_ = 0;
    uint64_t window_[kWindow / 64] = {};
};

#endif
