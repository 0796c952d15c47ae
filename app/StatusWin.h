#ifndef APP_STATUSWIN_H
#define APP_STATUSWIN_H

#include <X11/Intrinsic.h>

#include <string>

class Viewer;

// Drives the one-line status label under a picture: shows a text, clears
// it after a number of seconds or on request. Its timer runs on the
// label's application context; called from the toolkit loop only.
class StatusWin {
public:
    // The label is not owned; viewer is the window it belongs to.
    StatusWin(Viewer* viewer, Widget label);
    virtual ~StatusWin();
    StatusWin(const StatusWin&) = delete;
    StatusWin& operator=(const StatusWin&) = delete;

    // Null text clears the line. seconds > 0 clears it after that long;
    // every show cancels the clear of the one before.
    virtual void show(const char* text, int seconds);
    virtual void hide();
    // Null shows a single blank, so the line keeps its height.
    virtual void set_message(const char* text);
    // What the line shows while no other text is up (null: a blank); a
    // line that shows nothing else takes it at once.
    void set_resting(const char* text);

    Widget label;
    Viewer* viewer;
    XtIntervalId timer = 0;
    std::string resting;
    bool showing = false;

private:
    void cancel_timer();
    static void timer_cb(XtPointer client, XtIntervalId* id);
};

#endif
