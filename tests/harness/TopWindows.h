#ifndef TESTS_HARNESS_TOPWINDOWS_H
#define TESTS_HARNESS_TOPWINDOWS_H

#include <string>
#include <vector>

namespace harness {

// A child of the root window as xwininfo reports it, in root coordinates.
struct TopWindow {
    std::string title, name, cls;  // WM_NAME and WM_CLASS
    int x = 0, y = 0, width = 0, height = 0;
};

// The root's children on display that have a class, as the server has
// them (xwininfo, so no X library here); empty without xwininfo.
std::vector<TopWindow> top_windows(const std::string& display);

// Whether two windows share a pixel.
bool overlap(const TopWindow& a, const TopWindow& b);

}  // namespace harness

#endif
