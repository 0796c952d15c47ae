/*
 * Builds the control panel from top to bottom as rows of a caption and its choices, inside a form
 * within a message box. Each row is placed by naming the one above it, so the order of creation is
 * the order on screen, and a new row has to be linked into that chain on both sides. No callbacks
 * are attached and no initial choice is made here; both are left to the owner.
 */
#include "ui/controlsWin_c.h"

#include <Xm/Form.h>
#include <Xm/Scale.h>

#include "ui/LayoutKit.h"

using namespace layout;

void controlsWin_c::create(Widget parent)
{
    _xd_rootwidget = dialog_shell(parent, "controlsWin", "Lumeno Video: Controls");
    // The three buttons come back through the pointers, so the owner can attach callbacks to them.
    controlsMessageBox = message_box(_xd_rootwidget, "controlsMessageBox", "OK", "Cancel", "Help",
                                     &okButton, &cancelButton, &helpButton);
    controlsForm =
        XtVaCreateManagedWidget("controlsForm", xmFormWidgetClass, controlsMessageBox, nullptr);

    brightnessLabel = label(controlsForm, "brightnessLabel", "Brightness:");
    brightForm = XtVaCreateManagedWidget("brightForm", xmFormWidgetClass, controlsForm, nullptr);
    // Texts until the owner puts the pictures on.
    dimLabel = label(brightForm, "dimLabel", "-");
    // The minimum is left at Motif's default of 0, so the slider runs from 0 to 50 and starts at
    // 17. It attaches to dimLabel, which therefore has to exist first.
    brightSlider = XtVaCreateManagedWidget(
        "brightSlider", xmScaleWidgetClass, brightForm, XmNwidth, 190, XmNmaximum, 50, XmNvalue, 17,
        XmNorientation, XmHORIZONTAL, XmNprocessingDirection, XmMAX_ON_RIGHT, XmNleftAttachment,
        XmATTACH_WIDGET, XmNleftWidget, dimLabel, nullptr);
    brightLabel = label(brightForm, "brightLabel", "+");
    // Attached afterwards because label takes no attachments; the form then reads minus, slider,
    // plus from left to right.
    XtVaSetValues(brightLabel, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, brightSlider,
                  nullptr);
    // Null marks the first row, which has none above it.
    caption_row(nullptr, brightnessLabel, brightForm);

    // The returned box is what the next row hangs from.
    previewBox = choice_row(
        controlsForm, brightForm, &previewLabel, "previewLabel", "View your image:", "previewBox",
        {{&previewToggle, "previewToggle", "On"}, {&noPreviewToggle, "noPreviewToggle", "Off"}});
    mirrorBox = choice_row(
        controlsForm, previewBox, &mirrorLabel, "mirrorLabel", "Mirror your image:", "mirrorBox",
        {{&mirrorToggle, "mirrorToggle", "Yes"}, {&noMirrorToggle, "noMirrorToggle", "No"}});
    // Off comes first here, unlike in the two rows above, so toggles should be reached by field
    // and not by position.
    pipBox =
        choice_row(controlsForm, mirrorBox, &pipLabel, "pipLabel", "Picture in picture:", "pipBox",
                   {{&noPipToggle, "noPipToggle", "Off"}, {&pipToggle, "pipToggle", "On"}});
    portBox = choice_row(controlsForm, pipBox, &portLabel, "portLabel", "Video input:", "portBox",
                         {{&sVideoToggle, "sVideoToggle", "S-VIDEO"},
                          {&port1Toggle, "port1Toggle", "PORT 1"},
                          {&port2Toggle, "port2Toggle", "PORT 2"}});
    colorGrayBox = choice_row(controlsForm, portBox, &colorGrayLabel, "colorGrayLabel",
                              "View images as:", "colorGrayBox",
                              {{&grayScaleToggle, "grayScaleToggle", "Grayscale"},
                               {&colorToggle, "colorToggle", "Color"}});

    // Put together by hand because this row carries a count under its choices; the form around
    // both lets them act as one row.
    colorLabel = label(controlsForm, "colorLabel", "Number of colors used:");
    colorForm = XtVaCreateManagedWidget("colorForm", xmFormWidgetClass, controlsForm, nullptr);
    colorBox = radio_box(colorForm, "colorBox");
    colorLowToggle = toggle(colorBox, "colorLowToggle", "Low");
    colorMedToggle = toggle(colorBox, "colorMedToggle", "Medium");
    colorHighToggle = toggle(colorBox, "colorHighToggle", "High");
    // The nnn is a placeholder for the owner to replace with a number.
    numColorsLabel = label(colorForm, "numColorsLabel", "nnn colors used");
    below(colorBox, numColorsLabel);
    caption_row(colorGrayBox, colorLabel, colorForm);

    noteFrame = note(controlsForm, "noteFrame",
                     "Press Help for information about how to stop\ncolors flashing on your "
                     "screen.");
    below(colorForm, noteFrame);
}
