// The 8-bit grey-ramp routines: luminance through the grey palette.

#include "decode/CellB_yytable.h"
#include "decode/CellbBlocks.h"

namespace {

struct G8Colours {
    typedef unsigned char Pixel;
    const uint32_t* map;
    int shift;
    void operator()(unsigned, unsigned yy, unsigned char* c0, unsigned char* c1) const
    {
        *c0 = static_cast<unsigned char>(map[cellb_y0(yy) >> shift]);
        *c1 = static_cast<unsigned char>(map[cellb_y1(yy) >> shift]);
    }
};

}  // namespace

CELLB_TWO_VALUE_FAMILY(G8, (G8Colours{pixel_map, gray_shift}))
