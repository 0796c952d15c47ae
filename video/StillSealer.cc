/*
 * Seals plain still records for one receiver, each under the next counter, which goes out with the
 * record.
 */
#include "video/StillSealer.h"

bool StillSealer::set_key(const unsigned char key[MEDIA_KEY_BYTES])
{
    if (cipher_.holds(key))
        return true;
    counter_ = 0;
    return cipher_.set_key(key);
}

int StillSealer::seal(const unsigned char* record, int length, unsigned char* out, int room,
                      uint64_t* counter)
{
    if (!cipher_.keyed() || !record || length < 1 || length > STILL_MAX_PLAIN ||
        room < length + STILL_TAG)
        return -1;
    // Taken before sealing, so a failed seal uses its number up and no nonce is met twice.
    uint64_t n = counter_++;
    unsigned char nonce[MEDIA_NONCE], aad[STILL_AAD];
    still_nonce(n, nonce);
    still_aad(n, aad);
    if (!cipher_.seal(nonce, aad, STILL_AAD, record, length, out, out + length))
        return -1;
    *counter = n;
    return length + STILL_TAG;
}
