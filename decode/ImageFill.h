#ifndef DECODE_IMAGEFILL_H
#define DECODE_IMAGEFILL_H

#include <cstdint>

// Draws an uncompressed picture (Y, U, V bytes per pixel, rows one after
// the other) into a picture buffer in each display format. Plain memory:
// the window class passes its buffer and its colour state. out holds
// rows of exactly the format's row length for width w.
class ImageFill {
public:
    // Dithered through the palette tables; the matrix is anchored at the
    // bottom-right corner and keeps the source pixel's position when
    // mirrored.
    static void p8(unsigned char* out, const unsigned char* yuv, int w, int h, int mirror,
                   const uint32_t* index2pixel);
    static void g8(unsigned char* out, const unsigned char* yuv, int w, int h, int mirror,
                   const uint32_t* index2pixel, int gray_shift);
    static void s8(unsigned char* out, const unsigned char* yuv, int w, int h, int mirror);
    // red, green and blue go to the pixel-word bytes given.
    static void c24(unsigned char* out, const unsigned char* yuv, int w, int h, int mirror,
                    double gamma, int red_byte, int green_byte, int blue_byte);
    static void g24(unsigned char* out, const unsigned char* yuv, int w, int h, int mirror,
                    double gamma);
    // Error diffusion to one bit per pixel, bit 7 leftmost; a set bit is
    // a dark pixel unless dark_is_one is 0. -1 without memory.
    static int m1(unsigned char* out, const unsigned char* yuv, int w, int h, double gamma,
                  int dark_is_one);

    // Y' after gamma, saturated at 255.
    static int gamma_y(int y, double gamma);
};

#endif
