#ifndef VIDEO_CELLBHEADER_H
#define VIDEO_CELLBHEADER_H

#include <cstdint>

// The CellB header of a video packet (bytes 8-19), in host order. It is a
// plain record: the packet code reads and writes it field by field.
struct cellb_hdr {
    uint32_t frame_number;
    uint16_t x;  // pixel column of the first cell, a multiple of 4
    uint16_t y;  // pixel row of the first cell, a multiple of 4
    uint16_t width;
    uint16_t height;
};

// Largest picture a receiver accepts: the largest capture size.
enum { CELLB_MAX_WIDTH = 1536, CELLB_MAX_HEIGHT = 1152 };

// True for a picture size the codec can carry: both sides non-zero,
// multiples of 4 and within the largest capture size.
inline bool cellb_size_ok(int width, int height)
{
    return width > 0 && height > 0 && width % 4 == 0 && height % 4 == 0 &&
           width <= CELLB_MAX_WIDTH && height <= CELLB_MAX_HEIGHT;
}

#endif
