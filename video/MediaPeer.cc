/*
 * Decides for one sender which datagrams reach the decoder. Key text enters through take_text,
 * which installs a key or falls back to plain and sets the state; accept then sorts each datagram
 * by its envelope, passing plain ones through in place and opening sealed ones into the caller's
 * scratch. fresh and mark share highest_, seen_any_ and the bit window: fresh asks before
 * decryption, mark records after it. A datagram sealed under a key not held raises want_key_,
 * which key_wanted turns into spaced requests until take_text installs a key.
 */
#include "video/MediaPeer.h"

#include <openssl/crypto.h>

#include <cstring>

const char* media_state_text(MEDIA_STATE s)
{
    switch (s) {
    case MEDIA_PLAIN:
        return "plain";
    case MEDIA_AWAITING:
        return "awaiting-key";
    case MEDIA_PROTECTED:
        return "protected";
    }
    return "?";
}

void MediaPeer::expect_protection()
{
    if (state == MEDIA_PLAIN)
        state = cipher_.keyed() ? MEDIA_PROTECTED : MEDIA_AWAITING;
}

MEDIA_KEY_TEXT MediaPeer::take_text(const char* text)
{
    uint8_t id = 0;
    unsigned char key[MEDIA_KEY_BYTES];
    MEDIA_KEY_TEXT kind = parse_media_key_text(text, &id, key);
    if (kind == MEDIA_TEXT_PLAIN) {
        // Sealed packets still in flight open with the key held.
        state = MEDIA_PLAIN;
    } else if (kind == MEDIA_TEXT_KEY) {
        // A new key starts its own counter: the window goes with the old.
        bool same = id == key_id_ && cipher_.holds(key);
        if (!cipher_.set_key(key)) {
            OPENSSL_cleanse(key, sizeof key);
            return MEDIA_TEXT_BAD;
        }
        // The same key sent again keeps the window; clearing it would let packets already opened
        // pass as new.
        if (!same) {
            seen_any_ = false;
            highest_ = 0;
            std::memset(window_, 0, sizeof window_);
        }
        key_id_ = id;
        want_key_ = false;
        state = MEDIA_PROTECTED;
    }
    OPENSSL_cleanse(key, sizeof key);
    return kind;
}

bool MediaPeer::fresh(uint64_t counter) const
{
    if (!seen_any_ || counter > highest_)
        return true;
    uint64_t back = highest_ - counter;
    // Bit 0 is the highest counter itself. With highest_ at 200, counter 73 is 127 back and lands
    // in word 1, bit 63; counter 72 is 128 back and is refused.
    if (back >= static_cast<uint64_t>(kWindow))
        return false;
    return !(window_[back / 64] >> (back % 64) & 1);
}

void MediaPeer::mark(uint64_t counter)
{
    if (!seen_any_ || counter > highest_) {
        uint64_t shift = seen_any_ ? counter - highest_ : static_cast<uint64_t>(kWindow);
        const int words = kWindow / 64;
        if (shift >= static_cast<uint64_t>(kWindow)) {
            std::memset(window_, 0, sizeof window_);
        } else {
            // The window moves up by shift bits: bit b (counter highest - b)
            // becomes bit b + shift.
            int w = static_cast<int>(shift / 64), b = static_cast<int>(shift % 64);
            // Runs from the top word down, so that a source word is read before it is overwritten.
            // A shift of 70 gives w = 1 and b = 6: old bit 0 moves to word 1, bit 6. With b = 0
            // the carry is skipped, as a shift by 64 is undefined.
            for (int i = words - 1; i >= 0; i--) {
                uint64_t v = i - w >= 0 ? window_[i - w] << b : 0;
                if (b && i - w - 1 >= 0)
                    v |= window_[i - w - 1] >> (64 - b);
                window_[i] = v;
            }
        }
        highest_ = counter;
        seen_any_ = true;
        window_[0] |= 1;
        return;
    }
    uint64_t back = highest_ - counter;
    window_[back / 64] |= uint64_t(1) << (back % 64);
}

bool MediaPeer::accept(unsigned char* datagram, int length, unsigned char* scratch, int room,
                       unsigned char** packet, int* packet_length)
{
    media_envelope e;
    MEDIA_PARSE kind = parse_media_envelope(datagram, length, &e);
    if (kind == MEDIA_NOT_SEALED) {
        // A forger cannot talk a protected sender down to plain.
        if (state != MEDIA_PLAIN) {
            ++plain;
            return false;
        }
        *packet = datagram;
        *packet_length = length;
        return true;
    }
    if (kind == MEDIA_MALFORMED || !cipher_.keyed() || e.key_id != key_id_ ||
        room < e.body_length) {
        // A malformed datagram or a short scratch is counted as forged too, but asks for no key.
        if (kind == MEDIA_SEALED && (!cipher_.keyed() || e.key_id != key_id_))
            want_key_ = true;
        ++forged;
        return false;
    }
    // The window is checked before the work and moved only after the tag
    // holds, so that forgeries cannot push real packets out of it.
    if (!fresh(e.counter)) {
        ++replayed;
        return false;
    }
    unsigned char nonce[MEDIA_NONCE];
    media_nonce(e.key_id, e.counter, nonce);
    bool ok = cipher_.open(nonce, datagram, MEDIA_HEADER, e.body, e.body_length, e.tag, scratch);
    if (!ok) {
        ++forged;
        return false;
    }
    mark(e.counter);
    ++opened;
    *packet = scratch;
    *packet_length = e.body_length;
    return true;
}

bool MediaPeer::key_wanted(uint64_t now_ms)
{
    // The first request goes out at once; after one at 10000 ms the next may go at 12000.
    if (!want_key_ || (asked_ && now_ms - asked_ms_ < static_cast<uint64_t>(kRequestIntervalMs)))
        return false;
    asked_ = true;
    asked_ms_ = now_ms;
    return true;
}
