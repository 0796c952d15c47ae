// The 8-bit static-grey routines: the luminance itself, lowest bit clear.

#include "decode/CellB_yytable.h"
#include "decode/CellbBlocks.h"

namespace {

// Per luminance code both pixel bytes, Y0's in the low byte.
struct S8Pairs {
    uint16_t both[256];
    S8Pairs()
    {
        for (int k = 0; k < 256; k++)
            both[k] = static_cast<uint16_t>((cellb_y0(k) & 0xfe) | (cellb_y1(k) & 0xfe) << 8);
    }
};
const S8Pairs s8_pairs;

struct S8Colours {
    typedef unsigned char Pixel;
    unsigned pair(unsigned yy) const { return s8_pairs.both[yy]; }
    void operator()(unsigned, unsigned yy, unsigned char* c0, unsigned char* c1) const
    {
        *c0 = static_cast<unsigned char>(cellb_y0(yy) & 0xfe);
        *c1 = static_cast<unsigned char>(cellb_y1(yy) & 0xfe);
    }
};

}  // namespace

CELLB_TWO_VALUE_REDUCED_AND_DOUBLE(S8, S8Colours())

// Full and half size have their own kernels.
CELLB_FULL_SIZE_PAIR(S8)
#define CELLB_S8_1X_DRAW(MIRROR) cellb_blocks::ByteCells4<S8Colours, DECODE_1X, MIRROR>
#define CELLB_S8_HX_DRAW(MIRROR) cellb_blocks::ByteCells4<S8Colours, DECODE_HX, MIRROR>
CELLB_BYTE_KERNELS(S8, CELLB_S8_1X_DRAW, S8Colours())
CELLB_ZOOMED_KERNELS(S8, HX, CELLB_S8_HX_DRAW, unsigned char, S8Colours())
#undef CELLB_S8_1X_DRAW
#undef CELLB_S8_HX_DRAW
