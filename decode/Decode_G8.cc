// The 8-bit grey-ramp routines: luminance through the grey palette.

#include "decode/CellB_yytable.h"
#include "decode/CellbBlocks.h"

namespace {

// Splits a table entry into a cell's two pixels: Y0's in the low byte, Y1's in the high one, so
// 0x3412 gives c0 = 0x12 and c1 = 0x34.
struct G8Colours {
    typedef unsigned char Pixel;
    // Borrowed, not owned: 256 entries, one per luminance code, as gray_pairs() returns them.
    const uint16_t* pairs;
    unsigned pair(unsigned yy) const { return pairs[yy]; }
    void operator()(unsigned, unsigned yy, unsigned char* c0, unsigned char* c1) const
    {
        unsigned both = pairs[yy];
        *c0 = static_cast<unsigned char>(both);
        *c1 = static_cast<unsigned char>(both >> 8);
    }
};

}  // namespace

// Refills the 256 pairs only when one of their three inputs has changed, otherwise returns the
// table as it stands.
const uint16_t* DecodeCellB::gray_pairs()
{
    const unsigned serial = window->palette_serial();
    // The map's address alone would not show colours changed in place, hence the serial.
    if (gray_pair_map != pixel_map || gray_pair_serial != serial || gray_pair_shift != gray_shift) {
        // With a shift of 2, a luminance of 200 takes pixel_map[50]; the masks keep each pixel
        // inside its own byte.
        for (int k = 0; k < 256; k++)
            gray_pair[k] =
                static_cast<uint16_t>((pixel_map[cellb_y0(k) >> gray_shift] & 0xff) |
                                      (pixel_map[cellb_y1(k) >> gray_shift] & 0xff) << 8);
        gray_pair_map = pixel_map;
        gray_pair_serial = serial;
        gray_pair_shift = gray_shift;
    }
    return gray_pair;
}

CELLB_TWO_VALUE_REDUCED_AND_DOUBLE(G8, (G8Colours{gray_pairs()}))

// Full and half size have their own kernels.
CELLB_FULL_SIZE_PAIR(G8)
#define CELLB_G8_1X_DRAW(MIRROR) cellb_blocks::ByteCells4<G8Colours, DECODE_1X, MIRROR>
#define CELLB_G8_HX_DRAW(MIRROR) cellb_blocks::ByteCells4<G8Colours, DECODE_HX, MIRROR>
CELLB_BYTE_KERNELS(G8, CELLB_G8_1X_DRAW, (G8Colours{gray_pairs()}))
CELLB_ZOOMED_KERNELS(G8, HX, CELLB_G8_HX_DRAW, unsigned char, (G8Colours{gray_pairs()}))
#undef CELLB_G8_1X_DRAW
#undef CELLB_G8_HX_DRAW
