#ifndef DESKTOP_XTABOUT_H
#define DESKTOP_XTABOUT_H

#include <X11/Intrinsic.h>

#include <string>

#include "desktop/aboutWin_c.h"

class XGlyph;

// The about box: who made the product, with one picture per member of
// the family. Typing d, u, c, k in it switches to the other pictures.
class XtAbout {
public:
    XtAbout(const char* name, const char* version);
    ~XtAbout();
    XtAbout(const XtAbout&) = delete;
    XtAbout& operator=(const XtAbout&) = delete;

    void initialize(Widget parent);
    void show(bool on);
    bool is_initialized() const { return window != nullptr; }

    // What the key sequence does: the other picture set.
    void toggle();
    bool isAlternate() const { return alternate; }
    aboutWin_c* getWindow() const { return window; }

private:
    void set_pictures();
    static void about_action(Widget w, XEvent* ev, String* params, Cardinal* n);
    static void close_cb(Widget w, XtPointer client, XtPointer call);

    std::string name;
    std::string version;
    aboutWin_c* window = nullptr;
    bool alternate = false;
    XGlyph* glyphs[aboutWin_c::kSections] = {};
};

#endif
