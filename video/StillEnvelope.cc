/*
 * Derives the key of one still direction and lays out the nonce and authenticated bytes for a
 * record's counter. Sealer and opener both call these, so a change to any byte here stops records
 * from opening.
 */
#include "video/StillEnvelope.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

bool still_key(const unsigned char sender[MEDIA_KEY_BYTES],
               const unsigned char receiver[MEDIA_KEY_BYTES], unsigned char out[MEDIA_KEY_BYTES])
{
    static const char label[] = "lumenovid still 1";
    unsigned char in[sizeof label - 1 + MEDIA_KEY_BYTES];
    std::memcpy(in, label, sizeof label - 1);
    // The sender's key is the HMAC key and the receiver's is in the message, so swapping the two
    // gives the other direction's key.
    std::memcpy(in + sizeof label - 1, receiver, MEDIA_KEY_BYTES);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    bool ok = HMAC(EVP_sha256(), sender, MEDIA_KEY_BYTES, in, sizeof in, mac, &len) != nullptr &&
              len >= MEDIA_KEY_BYTES;
    if (ok)
        std::memcpy(out, mac, MEDIA_KEY_BYTES);
    OPENSSL_cleanse(mac, sizeof mac);
    OPENSSL_cleanse(in, sizeof in);
    return ok;
}

void still_nonce(uint64_t counter, unsigned char nonce[MEDIA_NONCE])
{
    nonce[0] = 'L';
    nonce[1] = 'V';
    nonce[2] = 1;
    nonce[3] = 0;
    // Highest byte first: counter 258 ends in the bytes 1 and 2.
    for (int i = 0; i < 8; i++)
        nonce[4 + i] = static_cast<unsigned char>(counter >> (56 - 8 * i));
}

void still_aad(uint64_t counter, unsigned char aad[STILL_AAD])
{
    for (int i = 0; i < 4; i++)
        aad[i] = static_cast<unsigned char>(STILL_SEAL_WORD >> (24 - 8 * i));
    for (int i = 0; i < 8; i++)
        aad[4 + i] = static_cast<unsigned char>(counter >> (56 - 8 * i));
}
