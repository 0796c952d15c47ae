/*
 * Draws a random key and id once, then wraps outgoing packets as marker, key id, counter, body and
 * tag. If the random source fails the cipher stays without a key, and seal, key_text and
 * still_keys test for that before they do their work.
 */
#include "video/MediaSealer.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "video/StillEnvelope.h"

MediaSealer::MediaSealer()
{
    unsigned char key[MEDIA_KEY_BYTES], id = 0;
    if (RAND_bytes(key, sizeof key) == 1 && RAND_bytes(&id, 1) == 1) {
        key_id_ = id;
        cipher_.set_key(key);
    }
    OPENSSL_cleanse(key, sizeof key);
}

int MediaSealer::seal(const unsigned char* packet, int length, unsigned char* out, int room)
{
    if (!cipher_.keyed() || !packet || length < MEDIA_MIN_BODY || room < length + MEDIA_OVERHEAD)
        return -1;
    // The number is used up even when sealing fails below, so that no nonce comes twice under this
    // key.
    uint64_t n = counter_++;
    out[0] = MEDIA_MARKER;
    out[1] = key_id_;
    // Most significant byte first: n = 258 ends in the bytes 1, 2.
    for (int i = 0; i < 8; i++)
        out[2 + i] = static_cast<unsigned char>(n >> (56 - 8 * i));
    unsigned char nonce[MEDIA_NONCE];
    media_nonce(key_id_, n, nonce);
    if (!cipher_.seal(nonce, out, MEDIA_HEADER, packet, length, out + MEDIA_HEADER,
                      out + MEDIA_HEADER + length))
        return -1;
    return length + MEDIA_OVERHEAD;
}

void MediaSealer::key_text(char* out, size_t size) const
{
    if (!cipher_.keyed()) {
        if (size)
            out[0] = '\0';
        return;
    }
    media_key_text(key_id_, cipher_.key(), out, size);
}

bool MediaSealer::still_keys(const unsigned char peer[MEDIA_KEY_BYTES],
                             unsigned char to_peer[MEDIA_KEY_BYTES],
                             unsigned char from_peer[MEDIA_KEY_BYTES]) const
{
    // The argument order sets the direction, so to_peer here equals from_peer at the other end.
    return cipher_.keyed() && still_key(cipher_.key(), peer, to_peer) &&
           still_key(peer, cipher_.key(), from_peer);
}
