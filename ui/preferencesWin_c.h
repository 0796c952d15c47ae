/*
 * Holds the widget handles of the performance dialog as public members. Each one starts as null,
 * so a handle is of use only after the window has been built under the parent given to create().
 */
#ifndef UI_PREFERENCESWIN_C_H
#define UI_PREFERENCESWIN_C_H

#include "ui/xd_XmDialog_c.h"

// Widget tree of the preferences window.
class preferencesWin_c : public xd_XmDialog_c {
public:
    virtual void create(Widget parent);

    Widget preferencesMessageBox = nullptr;
    Widget okButton = nullptr, cancelButton = nullptr, helpButton = nullptr;
    Widget preferencesForm = nullptr;
    Widget fpsCaption = nullptr, fpsRow = nullptr, fpsValueLabel = nullptr,
           fpsQualityLabel = nullptr;
    // A slider has a label for each of its ends, and the whole group shares one form and one
    // caption.
    Widget motionCaption = nullptr, motionLimitForm = nullptr, motionLowLabel = nullptr,
           motionSlider = nullptr, motionHighLabel = nullptr;
    Widget pictCaption = nullptr, pictForm = nullptr, pictBox = nullptr, lowPictToggle = nullptr,
           medPictToggle = nullptr, highPictToggle = nullptr, pictSizeValueLabel = nullptr;
    Widget replenishCaption = nullptr, replenishRow = nullptr, replenishToggle = nullptr;
    Widget netDemandCaption = nullptr, netDemandRow = nullptr, netDemandValueLabel = nullptr;
    Widget confDemandCaption = nullptr, confDemandRow = nullptr, confDemandValueLabel = nullptr;
    // Like the fps row, this one has a quality label next to its value; the two demand rows above
    // have a value only.
    Widget estDemandCaption = nullptr, estDemandRow = nullptr, estimatedDemandValueLabel = nullptr,
           estimatedDemandQualityLabel = nullptr;
    Widget noteFrame = nullptr;
};

#endif
