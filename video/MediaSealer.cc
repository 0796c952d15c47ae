#include "video/MediaSealer.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

#include "video/StillEnvelope.h"

MediaSealer::MediaSealer()
{
    unsigned char id = 0;
    if (RAND_bytes(key_, sizeof key_) != 1 || RAND_bytes(&id, 1) != 1)
        return;
    key_id_ = id;
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    if (!c)
        return;
    // The key is set once; each packet only gives its nonce.
    if (EVP_EncryptInit_ex(c, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, MEDIA_NONCE, nullptr) != 1 ||
        EVP_EncryptInit_ex(c, nullptr, nullptr, key_, nullptr) != 1) {
        EVP_CIPHER_CTX_free(c);
        return;
    }
    ctx_ = c;
}

MediaSealer::~MediaSealer()
{
    EVP_CIPHER_CTX_free(ctx_);
    OPENSSL_cleanse(key_, sizeof key_);
}

int MediaSealer::seal(const unsigned char* packet, int length, unsigned char* out, int room)
{
    if (!ctx_ || !packet || length < MEDIA_MIN_BODY || room < length + MEDIA_OVERHEAD)
        return -1;
    uint64_t n = counter_++;
    out[0] = MEDIA_MARKER;
    out[1] = key_id_;
    for (int i = 0; i < 8; i++)
        out[2 + i] = static_cast<unsigned char>(n >> (56 - 8 * i));
    unsigned char nonce[MEDIA_NONCE];
    media_nonce(key_id_, n, nonce);
    int len = 0, total = 0;
    if (EVP_EncryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce) != 1 ||
        EVP_EncryptUpdate(ctx_, nullptr, &len, out, MEDIA_HEADER) != 1 ||
        EVP_EncryptUpdate(ctx_, out + MEDIA_HEADER, &len, packet, length) != 1)
        return -1;
    total = len;
    if (EVP_EncryptFinal_ex(ctx_, out + MEDIA_HEADER + total, &len) != 1)
        return -1;
    total += len;
    if (total != length ||
        EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, MEDIA_TAG, out + MEDIA_HEADER + total) != 1)
        return -1;
    return length + MEDIA_OVERHEAD;
}

void MediaSealer::key_text(char* out, size_t size) const
{
    if (!ctx_) {
        if (size)
            out[0] = '\0';
        return;
    }
    media_key_text(key_id_, key_, out, size);
}

bool MediaSealer::still_keys(const unsigned char peer[MEDIA_KEY_BYTES],
                             unsigned char to_peer[MEDIA_KEY_BYTES],
                             unsigned char from_peer[MEDIA_KEY_BYTES]) const
{
    return ctx_ && still_key(key_, peer, to_peer) && still_key(peer, key_, from_peer);
}
