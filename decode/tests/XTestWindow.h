#ifndef DECODE_TESTS_XTESTWINDOW_H
#define DECODE_TESTS_XTESTWINDOW_H

#include <X11/Xlib.h>

#include <string>
#include <vector>

// A mapped top-level window with a child of the picture's size, on a
// connection of its own, for reading pictures back as colours.
struct XTestWindow {
    Display* display = nullptr;
    Window top = 0;
    Window child = 0;

    XTestWindow(const std::string& name, int w, int h);
    ~XTestWindow();
    XTestWindow(const XTestWindow&) = delete;
    XTestWindow& operator=(const XTestWindow&) = delete;

    // Red, green and blue (0-255) of the child's pixel at (x, y), through
    // the child's own colormap.
    struct Rgb {
        int r, g, b;
        bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    };
    Rgb rgb(int x, int y) const;
    // All of the child's w x h pixels, row by row, in one request.
    std::vector<Rgb> rgb_area(int w, int h) const;
    unsigned long pixel(int x, int y) const;
};

std::ostream& operator<<(std::ostream& os, const XTestWindow::Rgb& c);

#endif
