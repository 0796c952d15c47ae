#ifndef DECODE_DECODETYPES_H
#define DECODE_DECODETYPES_H

// Zoom factors of the decoders: output per 4 x 4 cell of 1, 2 x 2, 4 x 4
// and 8 x 8 pixels.
enum DECODE_ZOOM { DECODE_QX = 0, DECODE_HX = 1, DECODE_1X = 2, DECODE_2X = 3 };

// Pixel formats of a picture buffer, one decoder family each.
enum DECODE_FORMAT {
    DECODE_NONE,  // nothing can be drawn
    DECODE_C24,   // 32-bit words: red bits 0-7, green 8-15, blue 16-23
    DECODE_G24,   // 32-bit words of grey
    DECODE_G8,    // bytes through the grey palette
    DECODE_S8,    // bytes of static grey
    DECODE_P8,    // bytes through the dithered colour palette
    DECODE_M1     // bits, most significant first
};

// Bytes of one row of a picture buffer; rows follow each other directly.
inline int decode_row_bytes(DECODE_FORMAT format, int width)
{
    switch (format) {
    case DECODE_C24:
    case DECODE_G24:
        return width * 4;
    case DECODE_G8:
    case DECODE_S8:
    case DECODE_P8:
        return width;
    case DECODE_M1:
        return (width + 7) / 8;
    case DECODE_NONE:
        break;
    }
    return 0;
}

// Right shift from a luminance to one of levels grey palette entries:
// the smallest whose result stays below levels (exact for powers of two).
inline int gray_shift_for(int levels)
{
    int s = 0;
    while (s < 7 && (256 >> s) > levels)
        s++;
    return s;
}

#endif
