/*
 * Builds the performance settings window as a column of captioned rows: settings mixed with live
 * figures, then a note. Each row is hung from the one above, so inserting one means relinking the
 * next. The texts and values given here are starting ones; Preferences overwrites the changing
 * ones through the fields and attaches the callbacks.
 */
#include "ui/preferencesWin_c.h"

#include <Xm/Form.h>
#include <Xm/Scale.h>

#include "ui/LayoutKit.h"

using namespace layout;

namespace {

// Shared by the three traffic rows so that their units read alike.
const char kPerSecond[] = "kilobits per second";

}  // namespace

void preferencesWin_c::create(Widget parent)
{
    _xd_rootwidget = dialog_shell(parent, "preferencesWin", "Lumeno Video: Performance settings");
    preferencesMessageBox = message_box(_xd_rootwidget, "preferencesMessageBox", "OK", "Cancel",
                                        "Help", &okButton, &cancelButton, &helpButton);
    preferencesForm = XtVaCreateManagedWidget("preferencesForm", xmFormWidgetClass,
                                              preferencesMessageBox, nullptr);

    fpsCaption = label(preferencesForm, "fpsCaption", "Motion speed:");
    fpsRow = row(preferencesForm, "fpsRow");
    // Stands until the first statistics arrive.
    fpsValueLabel = label(fpsRow, "fpsValueLabel", "--.-");
    // Unit labels keep no field because their text does not change after this.
    label(fpsRow, "fpsUnitLabel", "frames per second");
    fpsQualityLabel = label(fpsRow, "fpsQualityLabel", "[Moderate]");
    caption_row(nullptr, fpsCaption, fpsRow);

    motionCaption = label(preferencesForm, "motionCaption", "Limit motion speed to:");
    motionLimitForm = row(preferencesForm, "motionLimitForm");
    motionLowLabel = label(motionLimitForm, "motionLowLabel", "1");
    // The range and the starting value of 10 match the limits and default in Preferences, which
    // lowers the maximum to 25 for PAL.
    motionSlider = XtVaCreateManagedWidget(
        "motionSlider", xmScaleWidgetClass, motionLimitForm, XmNminimum, 1, XmNmaximum, 30,
        XmNvalue, 10, XmNorientation, XmHORIZONTAL, XmNprocessingDirection, XmMAX_ON_RIGHT,
        XmNshowValue, True, XmNwidth, 160, nullptr);
    // Has to agree with the slider's maximum; Preferences rewrites both together.
    motionHighLabel = label(motionLimitForm, "motionHighLabel", "30");
    label(motionLimitForm, "motionUnitLabel", "frames per second");
    caption_row(fpsRow, motionCaption, motionLimitForm);

    pictCaption = label(preferencesForm, "pictCaption", "Picture resolution:");
    pictForm = row(preferencesForm, "pictForm");
    pictBox = radio_box(pictForm, "pictBox");
    lowPictToggle = toggle(pictBox, "lowPictToggle", "Low");
    medPictToggle = toggle(pictBox, "medPictToggle", "Medium");
    highPictToggle = toggle(pictBox, "highPictToggle", "High");
    // Takes a size or the word No, so the fixed label after it has to read properly with either.
    pictSizeValueLabel = label(pictForm, "pictSizeValueLabel", "320x240");
    label(pictForm, "pictSizeUnitLabel", "pixels being sent");
    caption_row(motionLimitForm, pictCaption, pictForm);

    replenishCaption = label(preferencesForm, "replenishCaption", "Picture updates:");
    replenishRow = row(preferencesForm, "replenishRow");
    // Placed straight in the row and not in a radio box, so the user can switch it off again by
    // itself.
    replenishToggle = toggle(replenishRow, "replenishToggle", "Send only the parts that change");
    caption_row(pictForm, replenishCaption, replenishRow);

    netDemandCaption = label(preferencesForm, "netDemandCaption", "Data being sent:");
    netDemandRow = row(preferencesForm, "netDemandRow");
    // Despite its name this shows the sent figure, and confDemandValueLabel below shows the
    // received one; the total has its own row.
    netDemandValueLabel = label(netDemandRow, "netDemandValueLabel", "100");
    label(netDemandRow, "netDemandUnitLabel", kPerSecond);
    caption_row(replenishRow, netDemandCaption, netDemandRow);

    confDemandCaption = label(preferencesForm, "confDemandCaption", "Data being received:");
    confDemandRow = row(preferencesForm, "confDemandRow");
    confDemandValueLabel = label(confDemandRow, "confDemandValueLabel", "100");
    label(confDemandRow, "confDemandUnitLabel", kPerSecond);
    caption_row(netDemandRow, confDemandCaption, confDemandRow);

    estDemandCaption =
        label(preferencesForm, "estDemandCaption", "Estimated total\nnetwork demand:");
    // The caption beside this row takes two lines because of the break in its text.
    estDemandRow = row(preferencesForm, "estDemandRow");
    estimatedDemandValueLabel = label(estDemandRow, "estimatedDemandValueLabel", "nnn");
    label(estDemandRow, "estDemandUnitLabel", kPerSecond);
    // The word in brackets is replaced whenever the estimate changes, together with the number.
    estimatedDemandQualityLabel = label(estDemandRow, "estimatedDemandQualityLabel", "[High]");
    caption_row(confDemandRow, estDemandCaption, estDemandRow);

    noteFrame = note(preferencesForm, "noteFrame",
                     "Press Help for information about how to minimize your\nimpact on the "
                     "network.");
    // The note has no caption, so it is placed under the last row directly.
    below(estDemandRow, noteFrame);
}
