#ifndef DECODE_CELLBRGBTABLES_H
#define DECODE_CELLBRGBTABLES_H

#include <cstdint>

// Lookup tables of the 24-bit colour decoders, in fixed point with four
// fraction bits. Process-wide: every decoder reads them, the colour state
// rebuilds them. They are built for gamma 1.5 before main runs.

// Per luminance code: Y0 and Y1 after gamma, times 1.16438.
extern int16_t yyrgb[256][2];
// Per chrominance code: the R, G and B terms, in pixel-byte order, with the offsets of Y and of
// the chroma folded in. Codes 252-255 hold the terms of U = V = 128.
extern int16_t uvrgb[256][3];

// uvrgb with a fourth term that clears the top byte of a pixel, so that
// one vector load takes a whole entry.
extern int16_t uvrgb4[256][4];

// Y' saturates at 255 for luminances above the nominal range.
void build_yyrgb(double gamma);
// The terms land in the pixel-word bytes the display gives red, green and
// blue (0 the low byte); the decoders add and pack them in table order.
void build_uvrgb(int red_byte = 0, int green_byte = 1, int blue_byte = 2);

#endif
