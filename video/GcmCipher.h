#ifndef VIDEO_GCMCIPHER_H
#define VIDEO_GCMCIPHER_H

#include "video/MediaEnvelope.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

// One AES-128-GCM key, set up once, for the sealed media of one sender:
// every seal or open gives only its nonce, so nothing is made per packet.
// The key is wiped when it goes.
class GcmCipher {
public:
    explicit GcmCipher(bool encrypt) : encrypt_(encrypt) {}
    ~GcmCipher();
    GcmCipher(const GcmCipher&) = delete;
    GcmCipher& operator=(const GcmCipher&) = delete;

    // False, and no key held, when the cipher cannot be set up.
    bool set_key(const unsigned char key[MEDIA_KEY_BYTES]);
    bool keyed() const { return keyed_; }
    // True when key is the one held (compared in constant time).
    bool holds(const unsigned char key[MEDIA_KEY_BYTES]) const;
    const unsigned char* key() const { return key_; }

    // length bytes of in into out and the MEDIA_TAG-byte tag, with aad
    // authenticated too.
    bool seal(const unsigned char nonce[MEDIA_NONCE], const unsigned char* aad, int aad_length,
              const unsigned char* in, int length, unsigned char* out, unsigned char* tag);
    // false when the tag does not hold; out is then not to be used.
    bool open(const unsigned char nonce[MEDIA_NONCE], const unsigned char* aad, int aad_length,
              const unsigned char* in, int length, const unsigned char* tag, unsigned char* out);

private:
    bool encrypt_;
    EVP_CIPHER_CTX* ctx_ = nullptr;
    unsigned char key_[MEDIA_KEY_BYTES] = {};
    bool keyed_ = false;
};

#endif
