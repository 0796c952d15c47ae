#ifndef UI_DIALOG_H
#define UI_DIALOG_H

#include <X11/Intrinsic.h>

#include "util/DListNode.h"

class Video;
class xd_XtWidget_c;

// Where a window of size (width, height) goes beside a reference window
// on a screen, as the shell position to set (window-manager frame
// allowed for). All sums wrap as 16-bit values.
struct DialogRect {
    short x, y;
    unsigned short width, height;
};
struct DialogPlace {
    short x, y;
};
DialogPlace dialog_place(const DialogRect& anchor, const DialogRect& reference,
                         unsigned short width, unsigned short height, int screen_width,
                         int screen_height);

// Application-side base of every window object: builds its window on
// first show, then only shows, hides, places and marks it busy.
class Dialog : public DListNode {
public:
    explicit Dialog(Video* video);
    ~Dialog() override;

    virtual void initialize();
    virtual void initialize(xd_XtWidget_c* parent);
    virtual void show(short on);
    virtual void set_busy(short busy);
    virtual void update_title();
    // Beside neighbour if given, else beside anchor.
    virtual void position(Dialog* anchor, Dialog* neighbour);

    Video* video;
    xd_XtWidget_c* window = nullptr;  // owned; null until built
};

// Shows and raises, or hides, a built window; nothing for none.
void show_dialog_window(xd_XtWidget_c* window, short on);

void dialog_show_callback(Widget w, XtPointer client, XtPointer call);
void dialog_hide_callback(Widget w, XtPointer client, XtPointer call);

bool file_exists(const char* name);

#endif
