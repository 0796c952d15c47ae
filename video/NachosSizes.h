#ifndef VIDEO_NACHOSSIZES_H
#define VIDEO_NACHOSSIZES_H

#include <cstdint>

// Input port of the capture board; NACHOS_NO_PORT until one is selected.
enum NACHOS_PORT { NACHOS_SVIDEO = 0, NACHOS_PORT1 = 1, NACHOS_PORT2 = 2, NACHOS_NO_PORT = 3 };

// Picture size index into the current size table, named by the NTSC size.
enum NACHOS_SIZE {
    NACHOS_80X60 = 0,
    NACHOS_160X120 = 1,
    NACHOS_320X240 = 2,
    NACHOS_640X480 = 3,
    NACHOS_1280X960 = 4
};

// (width, height) of each size, for each video standard.
extern const int32_t Nachos_NTSC_sizes[5][2];
extern const int32_t Nachos_PAL_sizes[5][2];
// The table of the board's current standard; the NTSC table until the
// board reports PAL. Read from the one thread that drives the capture.
extern const int32_t (*Nachos_sizes)[2];

// The index of width among the NTSC widths, else among the PAL widths,
// else NACHOS_320X240.
NACHOS_SIZE nachos_size_from_width(int width);

#endif
