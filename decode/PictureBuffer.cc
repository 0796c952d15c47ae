/*
 * Keeps a decoder's picture in an ordinary vector sized from the format's row length, so decoding
 * can run and its bytes be inspected without a display.
 */
#include "decode/PictureBuffer.h"

#include <algorithm>
#include <cstring>

#include "video/CellbHeader.h"

PictureBuffer::PictureBuffer(DECODE_FORMAT format, int width, int height) : format_(format)
{
    resize(width, height);
}

unsigned char* PictureBuffer::picture()
{
    return bytes_.empty() ? nullptr : bytes_.data();
}

int PictureBuffer::resize(int w, int h)
{
    // Double size of the largest picture is the largest decoded size.
    if (w < 0 || h < 0 || w > 2 * CELLB_MAX_WIDTH || h > 2 * CELLB_MAX_HEIGHT)
        return -1;
    width_ = w;
    height_ = h;
    // Every byte is cleared even when the size stays the same, and the storage may move, so a
    // pointer taken from picture() must be fetched again after a resize.
    bytes_.assign(static_cast<size_t>(decode_row_bytes(format_, w)) * h, 0);
    return 0;
}

uint32_t PictureBuffer::word(int x, int y) const
{
    uint32_t w;
    std::memcpy(&w, bytes_.data() + (static_cast<size_t>(y) * width_ + x) * 4, 4);
    return w;
}

void PictureBuffer::fill(unsigned char value)
{
    std::fill(bytes_.begin(), bytes_.end(), value);
}

const uint32_t* PictureBuffer::pixel_map() const
{
    return map_ ? map_ : DecodeTarget::pixel_map();
}

void PictureBuffer::set_palette(const uint32_t* map, int colors)
{
    map_ = map;
    colors_used_ = colors;
    palette_serial_++;
}
