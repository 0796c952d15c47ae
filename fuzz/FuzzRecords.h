#ifndef FUZZ_FUZZRECORDS_H
#define FUZZ_FUZZRECORDS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/DecodeTypes.h"

// Input cut into records, each a 2-byte big-endian length and that many
// bytes (the last one cut short at the end). The record is copied into
// out at exactly its length, so that the sanitizer sees any read past it.
// False once fewer than two bytes are left.
bool next_record(const uint8_t*& data, size_t& size, std::vector<unsigned char>& out);

// The video target's first byte: the kernel to check against in its two
// lowest bits, then the pixel format (C24, G24, G8, S8, P8, M1 for 0 to 5),
// the zoom counted from full size (1X, 2X, QX, HX), and whether mirrored;
// kernel_choice_byte is its inverse. Old inputs of 0 to 2 stay 24-bit
// colour at full size, not mirrored.
struct KernelChoice {
    int kernel;
    DECODE_FORMAT format;
    DECODE_ZOOM zoom;
    bool mirrored;
};
inline KernelChoice kernel_choice(unsigned byte)
{
    static const DECODE_FORMAT formats[6] = {DECODE_C24, DECODE_G24, DECODE_G8,
                                             DECODE_S8,  DECODE_P8,  DECODE_M1};
    return {static_cast<int>(byte % 4), formats[byte / 4 % 6],
            static_cast<DECODE_ZOOM>((DECODE_1X + byte / 24) % 4), byte / 96 % 2 == 1};
}
inline unsigned char kernel_choice_byte(int kernel, int format_index, DECODE_ZOOM zoom,
                                        bool mirrored)
{
    return static_cast<unsigned char>(kernel + 4 * format_index + 24 * ((zoom + 2) % 4) +
                                      (mirrored ? 96 : 0));
}

#endif
