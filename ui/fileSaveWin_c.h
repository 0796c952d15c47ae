#ifndef UI_FILESAVEWIN_C_H
#define UI_FILESAVEWIN_C_H

#include "ui/xd_XmDialog_c.h"

// Widget tree of the save dialog: a form holding one file selection
// widget, whose callbacks the owner attaches.
class fileSaveWin_c : public xd_XmDialog_c {
public:
    virtual void create(Widget parent);

    Widget fileForm = nullptr;
    Widget fileBrowser = nullptr;
};

#endif
