// Received video datagrams as a protected sender's receiver takes them:
// the envelope is parsed, its counter checked against the replay window
// and its tag against a fixed key. The input is a run of datagrams, each
// preceded by its length in 2 bytes, high byte first. Nothing forged may
// open, and whatever opens must be a packet the sender sealed.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzRecords.h"
#include "video/MediaEnvelope.h"
#include "video/MediaPeer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const key = "K 7 000102030405060708090a0b0c0d0e0f";
    MediaPeer peer;
    peer.expect_protection();
    if (peer.take_text(key) != MEDIA_TEXT_KEY)
        __builtin_trap();
    std::vector<unsigned char> datagram;
    unsigned char scratch[8192];
    while (next_record(data, size, datagram)) {
        size_t length = datagram.size();
        media_envelope e;
        MEDIA_PARSE kind = parse_media_envelope(datagram.data(), static_cast<int>(length), &e);
        unsigned char* packet = nullptr;
        int n = 0;
        uint32_t before = peer.forged + peer.replayed + peer.plain;
        bool taken = peer.accept(datagram.data(), static_cast<int>(length), scratch, sizeof scratch,
                                 &packet, &n);
        // Every datagram is either taken or counted, never both.
        if (taken == (peer.forged + peer.replayed + peer.plain != before))
            __builtin_trap();
        // A protected sender's receiver takes nothing plain, and what
        // opens fits where it was opened.
        if (taken && (kind != MEDIA_SEALED || packet != scratch || n != e.body_length ||
                      n > static_cast<int>(sizeof scratch)))
            __builtin_trap();
    }
    return 0;
}
