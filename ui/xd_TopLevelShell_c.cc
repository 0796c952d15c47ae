/*
 * Shows a top-level shell by realizing and mapping it, and iconifies it or brings it back once it
 * is realized.
 */
#include "ui/xd_TopLevelShell_c.h"

void xd_TopLevelShell_c::xd_show()
{
    if (!_xd_rootwidget)
        return;
    if (!XtIsRealized(_xd_rootwidget))
        XtRealizeWidget(_xd_rootwidget);
    XtMapWidget(_xd_rootwidget);
}

void xd_TopLevelShell_c::xd_iconify(char on)
{
    if (!_xd_rootwidget || !XtIsRealized(_xd_rootwidget))
        return;
    Display* d = XtDisplay(_xd_rootwidget);
    Window w = XtWindow(_xd_rootwidget);
    // Iconifying is a request under the ICCCM: the message goes to the root window, with the
    // substructure masks that let the window manager receive it.
    if (on) {
        XEvent ev = {};
        ev.xclient.type = ClientMessage;
        ev.xclient.display = d;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(d, "WM_CHANGE_STATE", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = IconicState;
        XSendEvent(d, RootWindowOfScreen(XtScreen(_xd_rootwidget)), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XFlush(d);
    } else {
        XMapRaised(d, w);
    }
}
