#include "video/StillOpener.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

StillOpener::~StillOpener()
{
    EVP_CIPHER_CTX_free(ctx_);
    OPENSSL_cleanse(key_, sizeof key_);
}

void StillOpener::expect_protection()
{
    if (state == MEDIA_PLAIN)
        state = keyed_ ? MEDIA_PROTECTED : MEDIA_AWAITING;
}

bool StillOpener::set_key(const unsigned char key[MEDIA_KEY_BYTES])
{
    if (keyed_ && CRYPTO_memcmp(key, key_, sizeof key_) == 0) {
        state = MEDIA_PROTECTED;
        return true;
    }
    keyed_ = false;
    if (!ctx_)
        ctx_ = EVP_CIPHER_CTX_new();
    if (!ctx_ || EVP_DecryptInit_ex(ctx_, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_IVLEN, MEDIA_NONCE, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx_, nullptr, nullptr, key, nullptr) != 1)
        return false;
    std::memcpy(key_, key, sizeof key_);
    // A new key is a new sender's run of counters.
    next_ = 0;
    keyed_ = true;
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
    if (!keyed_ || !sealed || body < 1 || length > STILL_MAX_SEALED || room < body) {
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
    int len = 0, total = 0;
    bool ok = EVP_DecryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce) == 1 &&
              EVP_DecryptUpdate(ctx_, nullptr, &len, aad, STILL_AAD) == 1 &&
              EVP_DecryptUpdate(ctx_, scratch, &len, sealed, body) == 1;
    total = len;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, STILL_TAG,
                                   const_cast<unsigned char*>(sealed + body)) == 1 &&
         EVP_DecryptFinal_ex(ctx_, scratch + total, &len) == 1;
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
