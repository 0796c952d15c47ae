/*
 * Reads and writes the byte layouts behind sealed media: the datagram envelope, the nonce and the
 * key text. parse_media_envelope only splits a datagram into pointers into the caller's buffer and
 * does not check the tag. The key id and counter it finds are what media_nonce needs to rebuild
 * the sealer's nonce, and media_key_text writes the form that parse_media_key_text reads back.
 */
#include "video/MediaEnvelope.h"

#include <cstdio>
#include <cstring>

#include <openssl/crypto.h>

const char* const MEDIA_TEXT_PLAIN_FORM = "P";
const char* const MEDIA_TEXT_REQUEST_FORM = "?";

MEDIA_PARSE parse_media_envelope(const unsigned char* data, int length, media_envelope* out)
{
    if (!data || length < 1 || data[0] != MEDIA_MARKER)
        return MEDIA_NOT_SEALED;
    // The least is 26 + 20 = 46 bytes; the body is then bytes 10 to 29 and the tag bytes 30 to 45.
    if (length < MEDIA_OVERHEAD + MEDIA_MIN_BODY)
        return MEDIA_MALFORMED;
    media_envelope e;
    e.key_id = data[1];
    for (int i = 0; i < 8; i++)
        e.counter = e.counter << 8 | data[2 + i];
    e.body = data + MEDIA_HEADER;
    e.body_length = length - MEDIA_OVERHEAD;
    e.tag = data + length - MEDIA_TAG;
    if (out)
        *out = e;
    return MEDIA_SEALED;
}

void media_nonce(uint8_t key_id, uint64_t counter, unsigned char nonce[MEDIA_NONCE])
{
    nonce[0] = 'L';
    nonce[1] = 'V';
    nonce[2] = 0;
    nonce[3] = key_id;
    // Big-endian like the header, so nonce bytes 3 to 11 equal datagram bytes 1 to 9.
    for (int i = 0; i < 8; i++)
        nonce[4 + i] = static_cast<unsigned char>(counter >> (56 - 8 * i));
}

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

MEDIA_KEY_TEXT parse_media_key_text(const char* text, uint8_t* key_id,
                                    unsigned char key[MEDIA_KEY_BYTES])
{
    if (!text)
        return MEDIA_TEXT_BAD;
    if (std::strcmp(text, MEDIA_TEXT_PLAIN_FORM) == 0)
        return MEDIA_TEXT_PLAIN;
    if (std::strcmp(text, MEDIA_TEXT_REQUEST_FORM) == 0)
        return MEDIA_TEXT_REQUEST;
    if (text[0] != 'K' || text[1] != ' ')
        return MEDIA_TEXT_BAD;
    const char* p = text + 2;
    int id = 0, digits = 0;
    // At most three digits are read, so id cannot overflow: 1234 fails for want of a space after
    // 123, and 300 fails the range check.
    for (; *p >= '0' && *p <= '9' && digits < 3; p++, digits++)
        id = id * 10 + (*p - '0');
    if (digits == 0 || id > 255 || *p != ' ')
        return MEDIA_TEXT_BAD;
    p++;
    unsigned char k[MEDIA_KEY_BYTES];
    for (int i = 0; i < MEDIA_KEY_BYTES; i++) {
        // The second digit is read only if the first is valid, so a text that ends early stops at
        // its terminator.
        int hi = hex_value(p[2 * i]), lo = hi < 0 ? -1 : hex_value(p[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return MEDIA_TEXT_BAD;
        k[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    if (p[2 * MEDIA_KEY_BYTES] != '\0')
        return MEDIA_TEXT_BAD;
    // Results are stored only once the whole text has passed, so a bad text leaves the caller's id
    // and key as they were.
    if (key_id)
        *key_id = static_cast<uint8_t>(id);
    if (key)
        std::memcpy(key, k, sizeof k);
    OPENSSL_cleanse(k, sizeof k);
    return MEDIA_TEXT_KEY;
}

void media_key_text(uint8_t key_id, const unsigned char key[MEDIA_KEY_BYTES], char* out,
                    size_t size)
{
    static const char digits[] = "0123456789abcdef";
    char hex[2 * MEDIA_KEY_BYTES + 1];
    for (int i = 0; i < MEDIA_KEY_BYTES; i++) {
        hex[2 * i] = digits[key[i] >> 4];
        hex[2 * i + 1] = digits[key[i] & 15];
    }
    hex[2 * MEDIA_KEY_BYTES] = '\0';
    // The longest text is 6 characters up to the key, 32 digits and the terminator, 39 bytes; a
    // smaller size cuts it short.
    std::snprintf(out, size, "K %u %s", static_cast<unsigned>(key_id), hex);
    OPENSSL_cleanse(hex, sizeof hex);
}
