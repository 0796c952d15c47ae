/*
 * Runs xwininfo on a display and turns its listing of the root's children into records by plain
 * text search; a second function compares two such records. A run without output gives an empty
 * list.
 */
#include "tests/harness/TopWindows.h"

#include <cstdio>
#include <sstream>

#include "tests/harness/Process.h"

namespace harness {

std::vector<TopWindow> top_windows(const std::string& display)
{
    Result r = run({"/usr/bin/xwininfo", "-root", "-children"}, {"DISPLAY=" + display});
    std::vector<TopWindow> out;
    std::istringstream lines(r.out);
    // 0x200024 "Title": ("name" "Class")  445x158+300+200  +300+200
    for (std::string line; std::getline(lines, line);) {
        // Lines without a quoted title followed at once by a quoted class pair are skipped, which
        // drops headings and entries such as "Title": ().
        size_t open = line.find('"'), close = line.find("\": (\"");
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        TopWindow w;
        w.title = line.substr(open + 1, close - open - 1);
        size_t n = close + 5, n_end = line.find("\" \"", n);
        size_t c_end = n_end == std::string::npos ? n_end : line.find("\")", n_end + 3);
        if (c_end == std::string::npos)
            continue;
        w.name = line.substr(n, n_end - n);
        w.cls = line.substr(n_end + 3, c_end - n_end - 3);
        // The sample line gives width 445, height 158, x 300 and y 200. An offset such as "+-10"
        // also parses, since %d takes the sign.
        if (std::sscanf(line.c_str() + c_end + 2, " %dx%d+%d+%d", &w.width, &w.height, &w.x,
                        &w.y) == 4)
            out.push_back(w);
    }
    return out;
}

bool overlap(const TopWindow& a, const TopWindow& b)
{
    // The comparisons are strict, so windows that only touch do not overlap: one at x 0 with width
    // 100 and one at x 100 share no pixel.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

}  // namespace harness
