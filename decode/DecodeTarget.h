#ifndef DECODE_DECODETARGET_H
#define DECODE_DECODETARGET_H

#include <cstdint>

#include "decode/DecodeTypes.h"

// What a decoder draws into: a picture buffer of a given size and pixel
// format. The window class of the display implements it over its image;
// PictureBuffer implements it in plain memory. The decoder never owns it;
// a video pane owns the one it is given.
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

    // The colour set-up behind the palette formats. The defaults suit a
    // buffer without a display: palette entries are their own pixels.
    // Palette index to pixel value, 256 entries.
    virtual const uint32_t* pixel_map() const;
    // Moves on whenever the entries behind pixel_map() may have changed,
    // so that tables made from them know when to be made again.
    virtual unsigned palette_serial() const;
    // Palette entries in use (grey levels in grey mode).
    virtual int colors_used() const;
    // 1 colour, 0 grey.
    virtual int color_mode() const;
    // Record a setting; it takes effect at the next colour install.
    virtual void change_color(int on);
    virtual void change_graylevels(int n);
    virtual void change_gamma(double g);
    virtual void change_cube_size(int y, int u, int v);

    // What a video pane asks of its target beyond the decoder's needs.
    // The picture is complete: put it where it is seen.
    virtual void blast_image();
    // Attach the colour set-up after a change of mode, usage or brightness.
    virtual void install_colormap();
};

#endif
