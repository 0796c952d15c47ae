#ifndef DECODE_DECODETARGET_H
#define DECODE_DECODETARGET_H

#include "decode/DecodeTypes.h"

// What a decoder draws into: a picture buffer of a given size and pixel
// format. The window class of the display implements it over its image;
// PictureBuffer implements it in plain memory. The decoder never owns it.
class DecodeTarget {
public:
    virtual ~DecodeTarget();

    // Start of the buffer; null while there is none.
    virtual unsigned char* picture() = 0;
    virtual int picture_width() const = 0;
    virtual int picture_height() const = 0;
    // The decoder family that suits the display and the colour mode.
    virtual DECODE_FORMAT decode_format() const = 0;
    // Replaces the buffer by one of w x h pixels; 0 or -1.
    virtual int resize(int w, int h) = 0;
};

#endif
