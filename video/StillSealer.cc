#include "video/StillSealer.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

StillSealer::~StillSealer()
{
    EVP_CIPHER_CTX_free(ctx_);
    OPENSSL_cleanse(key_, sizeof key_);
}

bool StillSealer::set_key(const unsigned char key[MEDIA_KEY_BYTES])
{
    if (keyed_ && CRYPTO_memcmp(key, key_, sizeof key_) == 0)
        return true;
    keyed_ = false;
    if (!ctx_)
        ctx_ = EVP_CIPHER_CTX_new();
    if (!ctx_ || EVP_EncryptInit_ex(ctx_, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_IVLEN, MEDIA_NONCE, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx_, nullptr, nullptr, key, nullptr) != 1)
        return false;
    std::memcpy(key_, key, sizeof key_);
    counter_ = 0;
    keyed_ = true;
    return true;
}

int StillSealer::seal(const unsigned char* record, int length, unsigned char* out, int room,
                      uint64_t* counter)
{
    if (!keyed_ || !record || length < 1 || length > STILL_MAX_PLAIN ||
        room < length + STILL_TAG)
        return -1;
    uint64_t n = counter_++;
    unsigned char nonce[MEDIA_NONCE], aad[STILL_AAD];
    still_nonce(n, nonce);
    still_aad(n, aad);
    int len = 0, total = 0;
    if (EVP_EncryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce) != 1 ||
        EVP_EncryptUpdate(ctx_, nullptr, &len, aad, STILL_AAD) != 1 ||
        EVP_EncryptUpdate(ctx_, out, &len, record, length) != 1)
        return -1;
    total = len;
    if (EVP_EncryptFinal_ex(ctx_, out + total, &len) != 1)
        return -1;
    total += len;
    if (total != length ||
        EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, STILL_TAG, out + total) != 1)
        return -1;
    *counter = n;
    return length + STILL_TAG;
}
