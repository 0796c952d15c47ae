#ifndef TOOLS_CELLB_PPM_H
#define TOOLS_CELLB_PPM_H

#include <cstdio>
#include <string>
#include <vector>

// A picture of 3 bytes (R, G, B) per pixel.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

// Reads the next binary PPM picture of a stream (a file may hold several
// one after the other). 1 when one was read, 0 at the end of the stream,
// -1 with the reason in *error for anything else.
int read_ppm(std::FILE* in, RgbPicture* picture, std::string* error);
// 0, or -1 when the stream refused the bytes.
int write_ppm(std::FILE* out, const RgbPicture& picture);

#endif
