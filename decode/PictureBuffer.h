#ifndef DECODE_PICTUREBUFFER_H
#define DECODE_PICTUREBUFFER_H

#include <cstdint>
#include <vector>

#include "decode/DecodeTarget.h"

// A decoder target in plain memory, for tools and tests.
class PictureBuffer : public DecodeTarget {
public:
    PictureBuffer(DECODE_FORMAT format, int width, int height);

    unsigned char* picture() override;
    int picture_width() const override { return width_; }
    int picture_height() const override { return height_; }
    DECODE_FORMAT decode_format() const override { return format_; }
    // Sizes outside 0 to the largest picture are refused with -1.
    int resize(int w, int h) override;

    // The palette a display would have: index to pixel, and its size.
    const uint32_t* pixel_map() const override;
    int colors_used() const override { return colors_used_; }
    unsigned palette_serial() const override { return palette_serial_; }
    // Also when the entries of the same map were changed in place.
    void set_palette(const uint32_t* map, int colors);

    const std::vector<unsigned char>& bytes() const { return bytes_; }
    // The 32-bit pixel word at (x, y) of a 24-bit buffer.
    uint32_t word(int x, int y) const;
    void fill(unsigned char value);

private:
    DECODE_FORMAT format_;
    int width_ = 0;
    int height_ = 0;
    std::vector<unsigned char> bytes_;
    const uint32_t* map_ = nullptr;
    int colors_used_ = 256;
    unsigned palette_serial_ = 0;
};

#endif
