#ifndef UI_PANELKIT_H
#define UI_PANELKIT_H

#include <X11/Intrinsic.h>

class Video;

// Small widget chores shared by the control panel and the preferences
// window. Every function accepts a null widget and then does nothing.
namespace panel {

// Sets a toggle without running its callbacks.
void set_toggle(Widget w, bool on);
bool toggle_is_set(Widget w);
void set_sensitive(Widget w, bool on);
void set_label(Widget w, const char* text);

// A slider's value and its range.
int slider_value(Widget w);
int slider_maximum(Widget w);
// Sets the value, kept within the slider's range, without callbacks.
void set_slider_value(Widget w, int value);

// The value of a toggle's callback record: whether it is now set.
bool toggle_call_set(XtPointer call);
int slider_call_value(XtPointer call);

int clamp(int v, int lo, int hi);

}  // namespace panel

#endif
