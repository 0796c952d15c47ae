#ifndef VIDEO_MEDIAENVELOPE_H
#define VIDEO_MEDIAENVELOPE_H

#include <cstddef>
#include <cstdint>

// A protected video datagram wraps one whole video packet, unchanged:
//
//   byte 0      marker 0xD5 (its top bits say version 3: never a plain packet)
//   byte 1      the sender's key id
//   bytes 2-9   64-bit counter, big-endian; with the key id it makes the nonce
//   bytes 10-   the packet, encrypted (AES-128-GCM)
//   last 16     the tag, over bytes 0-9 and the encrypted packet
//
// Keys never travel here: each sender gives its own to each peer through
// the conference manager, as the text of AT_VMEDIAKEY (below).
enum {
    MEDIA_MARKER = 0xD5,
    MEDIA_HEADER = 10,
    MEDIA_TAG = 16,
    MEDIA_OVERHEAD = MEDIA_HEADER + MEDIA_TAG,
    MEDIA_KEY_BYTES = 16,
    MEDIA_NONCE = 12,
    // Shorter than a packet's two headers is nothing a sender seals.
    MEDIA_MIN_BODY = 20,
};

enum MEDIA_PARSE { MEDIA_NOT_SEALED, MEDIA_SEALED, MEDIA_MALFORMED };

struct media_envelope {
    uint8_t key_id = 0;
    uint64_t counter = 0;
    const unsigned char* body = nullptr;  // the encrypted packet
    int body_length = 0;
    const unsigned char* tag = nullptr;
};

// Sealed, malformed (the marker with too little behind it), or a plain
// packet (anything else; its own checks are the pane's).
MEDIA_PARSE parse_media_envelope(const unsigned char* data, int length, media_envelope* out);

// The 12-byte nonce of a key id and counter.
void media_nonce(uint8_t key_id, uint64_t counter, unsigned char nonce[MEDIA_NONCE]);

// What the text of AT_VMEDIAKEY says: "K <id> <32 hex digits>" gives the
// sender's key, "P" says its video comes plain (a multicast group with a
// member that cannot open it), "?" asks the receiver of the text for its
// key again.
enum MEDIA_KEY_TEXT { MEDIA_TEXT_BAD = -1, MEDIA_TEXT_KEY, MEDIA_TEXT_PLAIN, MEDIA_TEXT_REQUEST };

MEDIA_KEY_TEXT parse_media_key_text(const char* text, uint8_t* key_id,
                                    unsigned char key[MEDIA_KEY_BYTES]);
// Writes the key's text; the caller wipes it once sent.
void media_key_text(uint8_t key_id, const unsigned char key[MEDIA_KEY_BYTES], char* out,
                    size_t size);

extern const char* const MEDIA_TEXT_PLAIN_FORM;
extern const char* const MEDIA_TEXT_REQUEST_FORM;

#endif
