#ifndef VIDEO_STILLENVELOPE_H
#define VIDEO_STILLENVELOPE_H

#include <cstdint>

#include "video/MediaEnvelope.h"

// A protected still record on channel 1 is one XDR record:
//
//   word 0      STILL_SEAL_WORD (a plain record has its reserved 0 there)
//   words 1-2   64-bit counter: 0 for the pair's first record, then each
//               record the next
//   word 3      length of what follows, at most STILL_MAX_SEALED
//   then        the plain record's XDR bytes encrypted (AES-128-GCM) and
//               the 16-byte tag over words 0-2 and them, padded to four
//
// Each direction between two participants has its own key, made from the
// sender's video key and the receiver's: neither leaves the manager links
// again, the nonces of channel 0 (under the sender's own key) are never
// met, and a record sealed for one receiver opens for no other.
enum : uint32_t { STILL_SEAL_WORD = 0xD5535431u };
enum {
    STILL_AAD = 12,
    STILL_TAG = MEDIA_TAG,
    // As large as a plain record a sender encodes.
    STILL_MAX_PLAIN = 8800,
    STILL_MAX_SEALED = STILL_MAX_PLAIN + STILL_TAG,
};

// The key of the direction from the holder of sender to the holder of
// receiver (both video keys of MEDIA_KEY_BYTES).
bool still_key(const unsigned char sender[MEDIA_KEY_BYTES],
               const unsigned char receiver[MEDIA_KEY_BYTES], unsigned char out[MEDIA_KEY_BYTES]);
void still_nonce(uint64_t counter, unsigned char nonce[MEDIA_NONCE]);
// Words 0-2 as they are authenticated.
void still_aad(uint64_t counter, unsigned char aad[STILL_AAD]);

#endif
