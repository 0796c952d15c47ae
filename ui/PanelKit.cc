/*
 * Reads and sets toggles, sliders and labels for panels whose widgets may not exist yet: setters
 * skip a null widget and getters return false or 0. Setting a value runs no callbacks, so a panel
 * can show stored settings without applying them. The two call functions read the new value from a
 * callback's record instead of the widget.
 */
#include "ui/PanelKit.h"

#include <Xm/Scale.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>

#include "app/Video.h"
#include "desktop/MotifString.h"

namespace panel {

void set_toggle(Widget w, bool on)
{
    if (!w)
        return;
    // Gadgets and widgets are separate classes in Motif, each with its own state calls.
    if (XmIsToggleButtonGadget(w))
        XmToggleButtonGadgetSetState(w, on, False);
    else
        XmToggleButtonSetState(w, on, False);
}

bool toggle_is_set(Widget w)
{
    if (!w)
        return false;
    if (XmIsToggleButtonGadget(w))
        return XmToggleButtonGadgetGetState(w);
    return XmToggleButtonGetState(w);
}

void set_sensitive(Widget w, bool on)
{
    if (w)
        XtSetSensitive(w, on);
}

void set_label(Widget w, const char* text)
{
    if (w)
        SetMotifString(w, XmNlabelString, text);
}

int slider_value(Widget w)
{
    int v = 0;
    if (w)
        XmScaleGetValue(w, &v);
    return v;
}

int slider_maximum(Widget w)
{
    int max = 0;
    if (w)
        XtVaGetValues(w, XmNmaximum, &max, nullptr);
    return max;
}

void set_slider_value(Widget w, int value)
{
    if (!w)
        return;
    int min = 0, max = 0;
    XtVaGetValues(w, XmNminimum, &min, XmNmaximum, &max, nullptr);
    // The scale refuses a value outside its range with a warning and
    // keeps the old one; a hand-edited file must still show something.
    XmScaleSetValue(w, clamp(value, min, max));
}

bool toggle_call_set(XtPointer call)
{
    return call && static_cast<XmToggleButtonCallbackStruct*>(call)->set;
}

int slider_call_value(XtPointer call)
{
    return call ? static_cast<XmScaleCallbackStruct*>(call)->value : 0;
}

int clamp(int v, int lo, int hi)
{
    // With a range of 0 to 50, 70 becomes 50 and -3 becomes 0.
    return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace panel
