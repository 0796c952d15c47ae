#include "video/StillOpener.h"

void StillOpener::expect_protection()
{
    if (state == MEDIA_PLAIN)
        state = cipher_.keyed() ? MEDIA_PROTECTED : MEDIA_AWAITING;
}

bool StillOpener::set_key(const unsigned char key[MEDIA_KEY_BYTES])
{
    if (!cipher_.holds(key)) {
        if (!cipher_.set_key(key))
            return false;
        // A new key is a new sender's run of counters.
        next_ = 0;
    }
    state = MEDIA_PROTECTED;
    return true;
}

bool StillOpener::take_plain()
{
    // Once both ends protect, a plain record is a forger's.
    if (state != MEDIA_PLAIN) {
        ++plain;
        return false;
    }
    ++taken;
    return true;
}

STILL_OPEN StillOpener::open(uint64_t counter, const unsigned char* sealed, int length,
                             unsigned char* scratch, int room, int* opened_length)
{
    int body = length - STILL_TAG;
    if (!cipher_.keyed() || !sealed || body < 1 || length > STILL_MAX_SEALED || room < body) {
        ++forged;
        return STILL_FORGED;
    }
    // Judged before the work, moved only once the tag holds, so that a
    // forgery cannot move the counter.
    if (counter < next_) {
        ++replayed;
        return STILL_REPLAYED;
    }
    unsigned char nonce[MEDIA_NONCE], aad[STILL_AAD];
    still_nonce(counter, nonce);
    still_aad(counter, aad);
    bool ok = cipher_.open(nonce, aad, STILL_AAD, sealed, body, sealed + body, scratch);
    if (!ok) {
        ++forged;
        return STILL_FORGED;
    }
    bool gap = counter != next_;
    next_ = counter + 1;
    ++opened;
    *opened_length = body;
    if (gap) {
        ++gaps;
        return STILL_GAP;
    }
    return STILL_OPENED;
}
