/*
 * Holds the handles of one remote picture window; create() fills them in, and until then they are
 * null.
 */
#ifndef UI_REMOTEWIN_C_H
#define UI_REMOTEWIN_C_H

#include "ui/xd_XmDialog_c.h"

// Widget tree of a remote participant's video window.
class remoteWin_c : public xd_XmDialog_c {
public:
    virtual void create(Widget parent);

    Widget remoteForm = nullptr, infoCanvasForm = nullptr, remoteInfoForm = nullptr;
    Widget remoteInfo = nullptr;
    Widget remoteCanvas = nullptr;
    // create() makes this one with row(), not as a form widget like the others named so.
    Widget buttonForm = nullptr;
    Widget remoteZoomOutButton = nullptr, remoteZoomInButton = nullptr, remoteSnapButton = nullptr,
           remoteCloseButton = nullptr, remoteHelpButton = nullptr;
};

#endif
