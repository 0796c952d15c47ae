#ifndef UI_FILESAVEWIN_C_H
#define UI_FILESAVEWIN_C_H

#include "ui/xd_XmDialog_c.h"

// Widget tree of the save dialog: a form holding one file selection
// widget and, below it, the choice of file type; the owner attaches the
// callbacks.
class fileSaveWin_c : public xd_XmDialog_c {
public:
    virtual void create(Widget parent);

    Widget fileForm = nullptr;
    Widget fileBrowser = nullptr;
    Widget fileTypeFrame = nullptr;
    Widget fileTypeBox = nullptr;
    Widget rasterToggle = nullptr;
    Widget jpegToggle = nullptr;
    Widget pngToggle = nullptr;
    Widget postscriptToggle = nullptr;
};

#endif
