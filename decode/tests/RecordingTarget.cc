/*
 * Copies the buffer at each blast, so later decoding cannot change what a test reads back, and
 * counts blasts and buffers made.
 */
#include "decode/tests/RecordingTarget.h"

#include <cstring>

RecordingTarget::RecordingTarget(DECODE_FORMAT format, bool refusing)
    : PictureBuffer(format, 0, 0), refusing_(refusing)
{
}

int RecordingTarget::resize(int w, int h)
{
    if (refusing_)
        return -1;
    // A repeated size keeps the buffer and stays out of resizes.
    if (picture() && w == picture_width() && h == picture_height())
        return 0;
    int r = PictureBuffer::resize(w, h);
    if (r == 0)
        ++resizes;
    return r;
}

void RecordingTarget::blast_image()
{
    ++blasts;
    shown = bytes();
    shown_width = picture_width();
    shown_height = picture_height();
}

void RecordingTarget::shown_rgb(int x, int y, int* r, int* g, int* b) const
{
    *r = *g = *b = 0;
    // Before the first blast both sizes are 0, so any place is outside.
    if (x < 0 || y < 0 || x >= shown_width || y >= shown_height)
        return;
    uint32_t w;
    std::memcpy(&w, shown.data() + (static_cast<size_t>(y) * shown_width + x) * 4, 4);
    *r = w & 255;
    *g = (w >> 8) & 255;
    *b = (w >> 16) & 255;
}
