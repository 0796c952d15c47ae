#ifndef DESKTOP_COLORICON_H
#define DESKTOP_COLORICON_H

#include <X11/Intrinsic.h>

class XGlyph;

// A colour icon for a top-level shell: a small override-redirect window
// showing the picture, set as the shell's icon window.
class ColorIcon {
public:
    ColorIcon(Widget toplevel, const char* const* xpm);
    ~ColorIcon();
    ColorIcon(const ColorIcon&) = delete;
    ColorIcon& operator=(const ColorIcon&) = delete;

    Widget getShell() const { return shell; }

private:
    XGlyph* glyph = nullptr;
    Widget shell = nullptr;
};

#endif
