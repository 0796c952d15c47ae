/*
 * Reads what the X server actually shows instead of what a client believes it drew. The
 * constructor opens a connection and leaves both windows mapped, and the readers fetch pixels from
 * the child and have the server translate them through that window's colormap. A failed open
 * leaves display null, so callers check it before reading.
 */
#include "decode/tests/XTestWindow.h"

#include <X11/Xutil.h>

#include <ostream>

XTestWindow::XTestWindow(const std::string& name, int w, int h)
{
    display = XOpenDisplay(name.c_str());
    if (!display)
        return;
    int s = DefaultScreen(display);
    top = XCreateSimpleWindow(display, RootWindow(display, s), 0, 0, w, h, 0,
                              BlackPixel(display, s), BlackPixel(display, s));
    child = XCreateSimpleWindow(display, top, 0, 0, w, h, 0, BlackPixel(display, s),
                                BlackPixel(display, s));
    // Mapping the child first lets both appear together once the parent is mapped; XSync then
    // waits until the server has processed the requests.
    XMapWindow(display, child);
    XMapWindow(display, top);
    XSync(display, False);
}

XTestWindow::~XTestWindow()
{
    if (display)
        XCloseDisplay(display);
}

unsigned long XTestWindow::pixel(int x, int y) const
{
    XImage* img = XGetImage(display, child, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img)
        return ~0UL;
    unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return p;
}

XTestWindow::Rgb XTestWindow::rgb(int x, int y) const
{
    XWindowAttributes a;
    XGetWindowAttributes(display, child, &a);
    XColor c{};
    c.pixel = pixel(x, y);
    XQueryColor(display, a.colormap, &c);
    // X colour channels have 16 bits, so the high byte gives 0-255: 0xffff becomes 255.
    return Rgb{c.red >> 8, c.green >> 8, c.blue >> 8};
}

std::vector<XTestWindow::Rgb> XTestWindow::rgb_area(int w, int h) const
{
    std::vector<Rgb> out;
    XWindowAttributes a;
    XGetWindowAttributes(display, child, &a);
    XImage* img = XGetImage(display, child, 0, 0, w, h, AllPlanes, ZPixmap);
    if (!img)
        return out;
    // Entry y * w + x holds pixel (x, y); with w = 8, pixel (3, 2) is entry 19.
    std::vector<XColor> c(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            c[y * w + x].pixel = XGetPixel(img, x, y);
    XDestroyImage(img);
    XQueryColors(display, a.colormap, c.data(), w * h);
    for (const XColor& k : c)
        out.push_back(Rgb{k.red >> 8, k.green >> 8, k.blue >> 8});
    return out;
}

std::ostream& operator<<(std::ostream& os, const XTestWindow::Rgb& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}
