#ifndef DESKTOP_COMMENTWIN_C_H
#define DESKTOP_COMMENTWIN_C_H

#include <X11/Intrinsic.h>

#include "ui/xd_XmDialog_c.h"

// The comments window's widgets: dialog shell "commentWin" with the form
// "commentPanel".
class commentWin_c : public xd_XmDialog_c {
public:
    // address names where the comments go, in the window's note.
    virtual void create(Widget parent, const char* address);

    Widget commentPanel = nullptr;
    Widget infoForm = nullptr;
    Widget commentIcon = nullptr;
    Widget commentAppInfo = nullptr;
    Widget commentPrompt = nullptr;
    Widget commentText = nullptr;
    Widget commentAddress = nullptr;
    Widget commentMessage = nullptr;
    Widget sendButton = nullptr;
    Widget closeButton = nullptr;
    Widget helpButton = nullptr;
};

#endif
