#ifndef DECODE_DITHERTABLES_H
#define DECODE_DITHERTABLES_H

#include <cstdint>

// The ordered-dither tables of the palette displays, shared by every
// window of the process and rebuilt by each colour install. Plain data:
// the palette decoders and the fill routines read them, nothing else
// writes them. Packed words hold the four columns of one matrix row in
// memory order: column 0 is the byte at the lowest address on any host.
class DitherTables {
public:
    static const unsigned char ypattern[4][4];
    static const unsigned char upattern[4][4];
    static const unsigned char vpattern[4][4];
    static const unsigned char monodithmtx[4][4];

    // [row][column][value]: the level index chosen there, U scaled by the
    // Y levels and V by the Y and U levels, so that a sum of the three is
    // a palette index.
    static unsigned char ydithertable[4][4][256];
    static unsigned char udithertable[4][4][256];
    static unsigned char vdithertable[4][4][256];
    // [value][row]
    static uint32_t iydither[256][4];
    static uint32_t iudither[256][4];
    static uint32_t ivdither[256][4];
    // [chrominance code][row]; codes without a codebook entry dither as
    // U = V = 128.
    static uint32_t uvdither[256][4];
    // [luminance code][row]: Y0's level in the upper nibble of each byte,
    // Y1's in the lower.
    static uint32_t yydither[256][4];
    // The same per pixel for the wide palette kernels, one byte a pixel
    // and pixel 15 (row 3, column 3) first, so that bit j of a cell's
    // bitmask belongs to byte j: [luminance code][Y0, Y1] levels, and
    // [chrominance code] terms. They give the packed words' indices only
    // while no level or sum leaves its byte, which lanes_exact tells.
    alignas(16) static unsigned char ylanes[256][2][16];
    alignas(16) static unsigned char uvlanes[256][16];
    static bool lanes_exact;
    // [luminance code][Y0, Y1]: 4 x 4 patterns in bitmask order, 1 dark.
    static uint16_t monodither[256][2];

    // Levels of each component, at most 16 Y levels and products that
    // keep every sum below 256 (the caller checks).
    static void init_dither(const int* yq, int ylevels, const int* uq, int ulevels, const int* vq,
                            int vlevels);
    static void init_dither_masks();
    // dark_is_one 0 flips the patterns for a server whose black is 0.
    static void init_monodither(double gamma, int dark_is_one = 1);

    // Four bytes in memory order as one word, and back.
    static uint32_t pack(const unsigned char b[4]);
    static void unpack(uint32_t w, unsigned char b[4]);
};

#endif
