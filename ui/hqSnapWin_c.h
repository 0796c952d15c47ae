/*
 * Exposes the snapshot window's widgets, null until create has run, so that the owner can draw on
 * the canvas and attach callbacks.
 */
#ifndef UI_HQSNAPWIN_C_H
#define UI_HQSNAPWIN_C_H

#include "ui/xd_XmDialog_c.h"

// Widget tree of a high-quality snapshot window.
class hqSnapWin_c : public xd_XmDialog_c {
public:
    virtual void create(Widget parent);

    Widget hqMessageBox = nullptr;
    Widget saveButton = nullptr, closeButton = nullptr, helpButton = nullptr;
    Widget hqPrintButton = nullptr;
    Widget hqForm = nullptr, hqSnapCanvas = nullptr, hqMirrorBox = nullptr, hqMirrorOn = nullptr,
           hqMirrorOff = nullptr, hqSendButton = nullptr;
};

#endif
