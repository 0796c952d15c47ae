#ifndef DECODE_XCOLORMAP_H
#define DECODE_XCOLORMAP_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <map>

// Read-only colours in one colormap, falling back to the nearest existing
// cell. On writable colormaps it counts its own references per pixel and
// holds one server reference per pixel, so it frees exactly what it took.
class XColormap {
public:
    // c 0: the default colormap of the default screen; v null: the
    // default visual.
    XColormap(Display* d, Colormap c, XVisualInfo* v);
    ~XColormap();
    XColormap(const XColormap&) = delete;
    XColormap& operator=(const XColormap&) = delete;

    // 1 with c.pixel set, 0 when the server refuses.
    int allocateColor(XColor& c);
    // Never fails: refusals take the nearest cell, or pixel 0.
    void allocateColors(XColor* colors, int n);
    void freeColors(const unsigned long* pixels, int n);
    void freeAllColors();

    Colormap colormap() const { return colormap_; }
    bool writable() const { return writable_; }
    // Local references to pixel (writable colormaps only).
    int count(unsigned long pixel) const
    {
        auto it = counts_.find(pixel);
        return it == counts_.end() ? 0 : int(it->second);
    }

private:
    Display* display_;
    Colormap colormap_;
    int depth_;
    int cells_;  // colormap entries of the visual, at most 256 looked at
    bool writable_;
    // Keyed by pixel: DirectColor pixels go far beyond 256.
    std::map<unsigned long, unsigned int> counts_;
};

// Squared distance of the upper bytes of red, green and blue.
long colorDistance(const XColor& a, const XColor& b);

#endif
