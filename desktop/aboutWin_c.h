#ifndef DESKTOP_ABOUTWIN_C_H
#define DESKTOP_ABOUTWIN_C_H

#include <X11/Intrinsic.h>

#include "ui/xd_XmDialog_c.h"

// The about box's widgets: dialog shell "aboutWin" with the message box
// "aboutBox", one framed section per member of the family.
class aboutWin_c : public xd_XmDialog_c {
public:
    static const int kSections = 7;

    virtual void create(Widget parent);

    Widget aboutBox = nullptr;
    Widget aboutForm = nullptr;
    Widget aboutLabel = nullptr;
    // conferenceLabel, videoLabel, audioLabel, whiteboardLabel,
    // sharedappLabel, abLabel, docLabel.
    Widget section[kSections] = {};
    Widget picture[kSections] = {};
    Widget title[kSections] = {};
    Widget authors[kSections] = {};
    Widget thanksLabel = nullptr;
    Widget thanksNames = nullptr;
    Widget makersLabel = nullptr;
};

#endif
