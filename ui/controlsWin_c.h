/*
 * Gives the owner direct access to the panel's widgets: create fills the fields, and the owner
 * then attaches callbacks and sets states through them.
 */
#ifndef UI_CONTROLSWIN_C_H
#define UI_CONTROLSWIN_C_H

#include "ui/xd_XmDialog_c.h"

// Widget tree of the control panel.
class controlsWin_c : public xd_XmDialog_c {
public:
    virtual void create(Widget parent);

    // This and the fields below are null until create has run, so they must not be passed to Xt
    // before that. They are plain handles: destroying the root widget destroys the whole tree but
    // does not clear them.
    Widget controlsMessageBox = nullptr;
    Widget okButton = nullptr, cancelButton = nullptr, helpButton = nullptr;
    Widget controlsForm = nullptr;
    Widget brightnessLabel = nullptr, brightForm = nullptr, dimLabel = nullptr,
           brightSlider = nullptr, brightLabel = nullptr;
    Widget previewLabel = nullptr, previewBox = nullptr, previewToggle = nullptr,
           noPreviewToggle = nullptr;
    Widget mirrorLabel = nullptr, mirrorBox = nullptr, mirrorToggle = nullptr,
           noMirrorToggle = nullptr;
    Widget pipLabel = nullptr, pipBox = nullptr, noPipToggle = nullptr, pipToggle = nullptr;
    Widget portLabel = nullptr, portBox = nullptr, sVideoToggle = nullptr, port1Toggle = nullptr,
           port2Toggle = nullptr;
    Widget colorGrayLabel = nullptr, colorGrayBox = nullptr, grayScaleToggle = nullptr,
           colorToggle = nullptr;
    Widget colorLabel = nullptr, colorForm = nullptr, colorBox = nullptr, colorLowToggle = nullptr,
           colorMedToggle = nullptr, colorHighToggle = nullptr, numColorsLabel = nullptr;
    Widget noteFrame = nullptr;
};

#endif
