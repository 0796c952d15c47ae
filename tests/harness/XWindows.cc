/*
 * Searches a window tree depth first for viewable windows by title, either exact or by prefix.
 * Both public functions hand an empty list to the same recursive walk, which adds a window ahead
 * of those beneath it.
 */
#include "tests/harness/XWindows.h"

#include <X11/Xutil.h>

namespace harness {

namespace {

void collect(Display* d, Window w, const std::string& title, bool prefix, std::vector<Window>* out)
{
    // Titles may come as compound text under a UTF-8 locale.
    XTextProperty prop;
    if (XGetWMName(d, w, &prop)) {
        char** list = nullptr;
        int count = 0;
        XWindowAttributes a;
        // A positive result counts characters that could not be converted; the list is still made,
        // so such titles are compared too.
        if (Xutf8TextPropertyToTextList(d, &prop, &list, &count) >= Success && count > 0) {
            std::string name = list[0];
            // A name shorter than the prefix does not match, while an empty prefix matches any
            // decoded title.
            bool match = prefix ? name.compare(0, title.size(), title) == 0 : name == title;
            if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable)
                out->push_back(w);
        }
        if (list)
            XFreeStringList(list);
        XFree(prop.value);
    }
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    // The children are searched even when the window itself has no title or does not match.
    if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n; ++i)
            collect(d, kids[i], title, prefix, out);
        if (kids)
            XFree(kids);
    }
}

}  // namespace

std::vector<Window> windows_titled(Display* d, Window from, const std::string& title)
{
    std::vector<Window> found;
    collect(d, from, title, false, &found);
    return found;
}

std::vector<Window> windows_starting(Display* d, Window from, const std::string& prefix)
{
    std::vector<Window> found;
    collect(d, from, prefix, true, &found);
    return found;
}

}  // namespace harness
