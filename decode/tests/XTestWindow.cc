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
    return Rgb{c.red >> 8, c.green >> 8, c.blue >> 8};
}

std::ostream& operator<<(std::ostream& os, const XTestWindow::Rgb& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}
