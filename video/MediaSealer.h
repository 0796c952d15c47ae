#ifndef VIDEO_MEDIASEALER_H
#define VIDEO_MEDIASEALER_H

#include <cstddef>
#include <cstdint>

#include "video/GcmCipher.h"
#include "video/MediaEnvelope.h"

// The sending side of protected video: one random key per conference,
// drawn when made, and a counter that never repeats under it. The key
// leaves only as the text given to peers; it is wiped when this goes.
class MediaSealer {
public:
    MediaSealer();
    MediaSealer(const MediaSealer&) = delete;
    MediaSealer& operator=(const MediaSealer&) = delete;

    // False when no key could be drawn: nothing is sealed then.
    bool ok() const { return cipher_.keyed(); }
    // The envelope of a packet into out (room bytes); its length, or -1.
    int seal(const unsigned char* packet, int length, unsigned char* out, int room);
    // The AT_VMEDIAKEY text that gives this key to a peer.
    void key_text(char* out, size_t size) const;
    // The still keys of the two directions between this sender and the
    // holder of peer (its video key); false when none could be made.
    bool still_keys(const unsigned char peer[MEDIA_KEY_BYTES],
                    unsigned char to_peer[MEDIA_KEY_BYTES],
                    unsigned char from_peer[MEDIA_KEY_BYTES]) const;
    uint8_t key_id() const { return key_id_; }
    uint64_t sealed() const { return counter_; }

private:
    GcmCipher cipher_{true};
    uint8_t key_id_ = 0;
    uint64_t counter_ = 0;
};

#endif
