#ifndef APP_WIDGETMAP_H
#define APP_WIDGETMAP_H

#include <X11/Intrinsic.h>

#include <cstdio>

// Where every shown widget and gadget of the program sits on the screen,
// one line each, so that a person or a script driving the program from
// outside can find a button by its name. Gadgets have no window of their
// own, so nothing else on the X side tells where they are.
class WidgetMap {
public:
    // Lines "Widget=X Y W H SHELL/NAME TITLE" in root coordinates for
    // every viewable object under the application shell of any; after a
    // label's line, "Text=SHELL/NAME TEXT" with its text on one line.
    static void dump(Widget any, FILE* out);

private:
    static void walk(Widget w, Widget shell, const char* title, FILE* out);
};

#endif
