#ifndef BENCH_PHOTOFRAME_H
#define BENCH_PHOTOFRAME_H

#include <vector>

#include "video/CellbHeader.h"

// One frame of the test photograph, w x h, as the packets a sender would
// make: headers and payloads. Ends the program when the photograph cannot
// be read.
struct Frame {
    std::vector<cellb_hdr> headers;
    std::vector<std::vector<unsigned char>> payloads;
};

Frame photo_frame(int w, int h);

#endif
