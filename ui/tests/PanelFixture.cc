/*
 * Acts on panel widgets as a user would, by setting the new state and running the callbacks
 * directly, so no X events need pumping.
 */
#include "ui/tests/PanelFixture.h"

#include <Xm/PushBG.h>
#include <Xm/Scale.h>
#include <Xm/ToggleBG.h>

#include "ui/PanelKit.h"

namespace panels_test {

void press_toggle(Widget w, bool set)
{
    panel::set_toggle(w, set);
    XmToggleButtonCallbackStruct cbs{};
    cbs.reason = XmCR_VALUE_CHANGED;
    cbs.set = set;
    XtCallCallbacks(w, XmNvalueChangedCallback, &cbs);
}

void move_slider(Widget w, int value)
{
    // XmScaleSetValue runs no callbacks itself, so the value-changed list is called by hand with
    // the same value.
    XmScaleSetValue(w, value);
    XmScaleCallbackStruct cbs{};
    cbs.reason = XmCR_VALUE_CHANGED;
    cbs.value = value;
    XtCallCallbacks(w, XmNvalueChangedCallback, &cbs);
}

void activate(Widget button)
{
    XmAnyCallbackStruct cbs{};
    cbs.reason = XmCR_ACTIVATE;
    XtCallCallbacks(button, XmNactivateCallback, &cbs);
}

int slider_value(Widget w)
{
    return panel::slider_value(w);
}

int slider_maximum(Widget w)
{
    return panel::slider_maximum(w);
}

}  // namespace panels_test
