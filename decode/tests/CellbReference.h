#ifndef DECODE_TESTS_CELLBREFERENCE_H
#define DECODE_TESTS_CELLBREFERENCE_H

#include <cstdint>
#include <vector>

#include "decode/DecodeTypes.h"

// What each output pixel of a decoded picture should show, computed pixel
// by pixel from the sampling, dither and mirroring rules, without the
// routines' tables of packed words. A value is, per format: C24 the pixel
// word (the terms of the colour table in its byte order), G24 and S8 the grey level, G8 and P8 the
// palette index, M1 the bit; -1 where nothing was drawn.
struct CellbReference {
    DECODE_FORMAT format;
    int zoom;
    int mirror;
    int src_width, src_height;
    int gray_shift = 0;

    int out_width() const;
    int out_height() const;
    std::vector<int> decode(const unsigned char* payload, int length, int x, int y) const;
};

#endif
