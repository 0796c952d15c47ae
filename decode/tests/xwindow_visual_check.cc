// Opens the display and its first video window, as the program does at
// start-up; status 0 when the display can show video.

#include <X11/Xlib.h>

#include <cstdio>

#include "decode/XWindow.h"

int main()
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "xwindow_visual_check: no display\n");
        return 2;
    }
    int rc;
    {
        XWindow w;
        rc = w.initialize(d, 0, 0, 4, 4);
    }
    XCloseDisplay(d);
    return rc == 0 ? 0 : 3;
}
