/*
 * Holds the capture sizes of both video standards in index order and turns a width back into its
 * index.
 */
#include "video/NachosSizes.h"

#include "video/CellbHeader.h"

const int32_t Nachos_NTSC_sizes[5][2] = {{80, 60}, {160, 120}, {320, 240}, {640, 480}, {1280, 960}};
const int32_t Nachos_PAL_sizes[5][2] = {{92, 72}, {192, 144}, {384, 288}, {768, 576}, {1536, 1152}};
const int32_t (*Nachos_sizes)[2] = Nachos_NTSC_sizes;

static_assert(CELLB_MAX_WIDTH == 1536 && CELLB_MAX_HEIGHT == 1152,
              "receivers accept up to the largest capture size");

// The NTSC table goes first. 384 is found in the PAL table at index 2 and gives NACHOS_320X240, as
// an unknown width does.
NACHOS_SIZE nachos_size_from_width(int width)
{
    for (int i = 0; i < 5; i++)
        if (Nachos_NTSC_sizes[i][0] == width)
            return static_cast<NACHOS_SIZE>(i);
    for (int i = 0; i < 5; i++)
        if (Nachos_PAL_sizes[i][0] == width)
            return static_cast<NACHOS_SIZE>(i);
    return NACHOS_320X240;
}
