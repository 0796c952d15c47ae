/*
 * Puts a text on a label and takes it off again: show replaces the pending timeout with its own,
 * and a null text or the timeout leads to hide, which brings back the resting text.
 */
#include "app/StatusWin.h"

#include <Xm/Xm.h>

#include "desktop/MotifString.h"

StatusWin::StatusWin(Viewer* v, Widget l) : label(l), viewer(v) {}

StatusWin::~StatusWin()
{
    cancel_timer();
}

void StatusWin::cancel_timer()
{
    if (timer)
        XtRemoveTimeOut(timer);
    timer = 0;
}

void StatusWin::show(const char* text, int seconds)
{
    cancel_timer();
    if (!text) {
        hide();
        return;
    }
    if (seconds > 0 && label)
        timer = XtAppAddTimeOut(XtWidgetToApplicationContext(label),
                                static_cast<unsigned long>(seconds) * 1000, timer_cb, this);
    set_message(text);
    showing = true;
    // Draws the text at once, even if the caller works on for long before the event loop runs.
    if (label)
        XmUpdateDisplay(label);
}

void StatusWin::hide()
{
    showing = false;
    set_message(resting.empty() ? nullptr : resting.c_str());
}

void StatusWin::set_resting(const char* text)
{
    resting = text ? text : "";
    if (!showing)
        set_message(resting.empty() ? nullptr : resting.c_str());
}

void StatusWin::set_message(const char* text)
{
    if (label)
        SetMotifString(label, XmNlabelString, text ? text : " ");
}

void StatusWin::timer_cb(XtPointer client, XtIntervalId*)
{
    auto* self = static_cast<StatusWin*>(client);
    // A timeout that has fired is gone from the toolkit, so cancel_timer must not remove its id
    // again.
    self->timer = 0;
    self->hide();
}
