#ifndef VIDEO_STILLSEALER_H
#define VIDEO_STILLSEALER_H

#include <cstdint>

#include "video/GcmCipher.h"
#include "video/StillEnvelope.h"

// The sending side of protected stills to one participant: the key of
// that direction and its counter, which never repeats under it.
class StillSealer {
public:
    StillSealer() = default;
    StillSealer(const StillSealer&) = delete;
    StillSealer& operator=(const StillSealer&) = delete;

    // The direction's key; the same key again keeps the counter, another
    // starts it over. False when the cipher could not be set up.
    bool set_key(const unsigned char key[MEDIA_KEY_BYTES]);
    bool ok() const { return cipher_.keyed(); }
    // Seals one plain record (its XDR bytes) into out (room bytes); the
    // sealed length with *counter, or -1.
    int seal(const unsigned char* record, int length, unsigned char* out, int room,
             uint64_t* counter);
    uint64_t sealed() const { return counter_; }

private:
    GcmCipher cipher_{true};
    uint64_t counter_ = 0;
};

#endif
