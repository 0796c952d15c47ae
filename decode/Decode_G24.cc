// The 24-bit grey routines: the luminance as it comes in all three bytes.

#include "decode/CellB_yytable.h"
#include "decode/CellbBlocks.h"

namespace {

struct G24Colours {
    typedef uint32_t Pixel;
    void operator()(unsigned, unsigned yy, uint32_t* c0, uint32_t* c1) const
    {
        *c0 = static_cast<uint32_t>(cellb_y0(yy)) * 0x010101u;
        *c1 = static_cast<uint32_t>(cellb_y1(yy)) * 0x010101u;
    }
};

}  // namespace

CELLB_TWO_VALUE_FAMILY(G24, G24Colours())
