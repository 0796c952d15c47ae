// The 8-bit static-grey routines: the luminance itself, lowest bit clear.

#include "decode/CellB_yytable.h"
#include "decode/CellbBlocks.h"

namespace {

struct S8Colours {
    typedef unsigned char Pixel;
    void operator()(unsigned, unsigned yy, unsigned char* c0, unsigned char* c1) const
    {
        *c0 = static_cast<unsigned char>(cellb_y0(yy) & 0xfe);
        *c1 = static_cast<unsigned char>(cellb_y1(yy) & 0xfe);
    }
};

}  // namespace

CELLB_TWO_VALUE_FAMILY(S8, S8Colours())
