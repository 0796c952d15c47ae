#ifndef VIDEO_STILLOPENER_H
#define VIDEO_STILLOPENER_H

#include <cstdint>

#include "video/GcmCipher.h"
#include "video/MediaPeer.h"
#include "video/StillEnvelope.h"

// What became of one sealed still record.
enum STILL_OPEN {
    // Did not open (no key, wrong key, altered): dropped.
    STILL_FORGED,
    // A counter at or below one taken before: dropped, and the still it
    // would belong to with it.
    STILL_REPLAYED,
    // Opened, but records between it and the last one taken are missing
    // (spliced out, or lost with a connection): the still being collected
    // is lost, this record starts afresh.
    STILL_GAP,
    STILL_OPENED,
};

// The receiving side of one sender's stills on channel 1: the key of
// the direction from it, the counter the next record must carry, and the
// counts of what was dropped. The counter outlives the stream, so a
// stream opened again cannot replay an old one.
class StillOpener {
public:
    StillOpener() = default;
    StillOpener(const StillOpener&) = delete;
    StillOpener& operator=(const StillOpener&) = delete;

    // Both ends protect: only sealed records are taken from now on.
    void expect_protection();
    // The direction's key; the same key again keeps the counter.
    bool set_key(const unsigned char key[MEDIA_KEY_BYTES]);
    // A plain record: true when it is taken, else it is counted.
    bool take_plain();
    // One sealed record's bytes (STILL_MAX_SEALED at most) opened into
    // scratch of room bytes, *opened long when it opens.
    STILL_OPEN open(uint64_t counter, const unsigned char* sealed, int length,
                    unsigned char* scratch, int room, int* opened);

    MEDIA_STATE state = MEDIA_PLAIN;
    uint32_t forged = 0;
    uint32_t replayed = 0;
    uint32_t plain = 0;
    uint32_t gaps = 0;
    uint32_t opened = 0;
    uint32_t taken = 0;  // plain records from a peer that cannot protect

private:
    GcmCipher cipher_{false};
    uint64_t next_ = 0;
};

#endif
