/*
 * Holds the handles of the snapshot dialog, null until create() runs.
 */
#ifndef UI_SNAPWIN_C_H
#define UI_SNAPWIN_C_H

#include "ui/xd_XmDialog_c.h"

// Widget tree of a plain snapshot window.
class snapWin_c : public xd_XmDialog_c {
public:
    virtual void create(Widget parent);

    Widget snapMessageBox = nullptr;
    Widget saveButton = nullptr, closeButton = nullptr, helpButton = nullptr;
    // snapPrintButton is a child of the message box, not of snapForm.
    Widget snapForm = nullptr, snapCanvas = nullptr, snapPrintButton = nullptr;
};

#endif
