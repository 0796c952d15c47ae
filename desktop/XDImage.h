#ifndef DESKTOP_XDIMAGE_H
#define DESKTOP_XDIMAGE_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

#include "image/DigitalImage.h"

class XColormap;

// A still image made from X images in the display's own pixel format, so
// that a picture taken from a window can be saved or printed.
class XDImage : public DigitalImage {
public:
    // visual null: the default visual of the default screen. The
    // allocator is optional and stays the caller's.
    XDImage(Display* display, XColormap* allocator, Visual* visual, bool ownsColours);
    ~XDImage() override;

    void clear() override;

    // Converts image; the caller keeps it. cmap gives the pixel values
    // their colours; 0 means the default colormap. DIOk, DIFailed for a
    // null image, DINoMemory when a buffer cannot be had.
    int copyFromXImage(XImage* image, Colormap cmap);
    // Reads the rectangle (x, y, width, height) of top, usually the root
    // window, with the true colour of every pixel even where windows of
    // other visuals or colormaps cover it. Pixels no window covers are
    // black. DIFailed when the rectangle cannot be read.
    int copyFromWindow(Window top, int x, int y, int width, int height);
    // What the last copyFromWindow found under the rectangle (0, 1 or 2,
    // as the capture reports it).
    int lastMultiVis() const { return lastMultiVis_; }

    DIType visualType() const { return visual_type; }
    // The image type that suits a visual.
    static DIType typeForVisual(Display* display, Visual* visual);

private:
    int copyMonochrome(XImage* image);
    int copyIndexed(XImage* image, Colormap cmap);
    int copyTrueColor(XImage* image);

    Display* display;
    XColormap* colormap_allocator;
    Visual* visual;
    DIType visual_type;
    bool owns_colours;
    int num_allocated;
    std::vector<unsigned long> allocated;
    bool rendered;
    XImage* ximage;
    bool owns_ximage;
    GC gc;
    int lastMultiVis_ = 0;
};

#endif
