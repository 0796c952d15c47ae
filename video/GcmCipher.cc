/*
 * Encrypts and decrypts with AES-128-GCM through one OpenSSL context kept for the object's life.
 * set_key must succeed first and loads cipher, nonce length and key; after that seal and open load
 * only a nonce, and an object works just in the direction it was built for. Both change the shared
 * context, so two threads must not use one object at once.
 */
#include "video/GcmCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

GcmCipher::~GcmCipher()
{
    EVP_CIPHER_CTX_free(ctx_);
    OPENSSL_cleanse(key_, sizeof key_);
}

bool GcmCipher::set_key(const unsigned char key[MEDIA_KEY_BYTES])
{
    // Cleared first, so that after a failed change of key seal and open refuse instead of running
    // on a half-set context.
    keyed_ = false;
    if (!ctx_)
        ctx_ = EVP_CIPHER_CTX_new();
    if (!ctx_ ||
        EVP_CipherInit_ex(ctx_, EVP_aes_128_gcm(), nullptr, nullptr, nullptr, encrypt_) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_IVLEN, MEDIA_NONCE, nullptr) != 1 ||
        EVP_CipherInit_ex(ctx_, nullptr, nullptr, key, nullptr, encrypt_) != 1)
        return false;
    // A caller may pass key() back in, and memcpy must not copy a buffer onto itself.
    if (key != key_)
        std::memcpy(key_, key, sizeof key_);
    keyed_ = true;
    return true;
}

bool GcmCipher::holds(const unsigned char key[MEDIA_KEY_BYTES]) const
{
    return keyed_ && CRYPTO_memcmp(key, key_, sizeof key_) == 0;
}

bool GcmCipher::seal(const unsigned char nonce[MEDIA_NONCE], const unsigned char* aad,
                     int aad_length, const unsigned char* in, int length, unsigned char* out,
                     unsigned char* tag)
{
    int len = 0, total = 0;
    // The null cipher and key keep those already loaded, and the null output marks aad as
    // authenticated only. The caller must not repeat a nonce under one key, or GCM loses its
    // protection.
    if (!keyed_ || !encrypt_ || EVP_EncryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce) != 1 ||
        EVP_EncryptUpdate(ctx_, nullptr, &len, aad, aad_length) != 1 ||
        EVP_EncryptUpdate(ctx_, out, &len, in, length) != 1)
        return false;
    total = len;
    if (EVP_EncryptFinal_ex(ctx_, out + total, &len) != 1)
        return false;
    total += len;
    return total == length && EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, MEDIA_TAG, tag) == 1;
}

bool GcmCipher::open(const unsigned char nonce[MEDIA_NONCE], const unsigned char* aad,
                     int aad_length, const unsigned char* in, int length, const unsigned char* tag,
                     unsigned char* out)
{
    int len = 0, total = 0;
    bool ok = keyed_ && !encrypt_ &&
              EVP_DecryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce) == 1 &&
              EVP_DecryptUpdate(ctx_, nullptr, &len, aad, aad_length) == 1 &&
              EVP_DecryptUpdate(ctx_, out, &len, in, length) == 1;
    total = len;
    // The expected tag has to be set before the final call, which does the comparison; out is
    // already filled by then.
    return ok &&
           EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, MEDIA_TAG,
                               const_cast<unsigned char*>(tag)) == 1 &&
           EVP_DecryptFinal_ex(ctx_, out + total, &len) == 1;
}
