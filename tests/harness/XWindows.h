#ifndef TESTS_HARNESS_XWINDOWS_H
#define TESTS_HARNESS_XWINDOWS_H

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace harness {

// The viewable windows at or below from whose title is exactly title,
// read as compound text or UTF-8 alike.
std::vector<Window> windows_titled(Display* d, Window from, const std::string& title);
// Likewise those whose title starts with prefix.
std::vector<Window> windows_starting(Display* d, Window from, const std::string& prefix);

}  // namespace harness

#endif
