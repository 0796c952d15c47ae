/*
 * Shows and hides a dialog through the shell's first child, because Motif pops a dialog shell up
 * and down as that child is managed. Manage() and Unmanage() act on the root widget itself.
 */
#include "ui/xd_XmDialog_c.h"

void xd_XmDialog_c::xd_show()
{
    if (_xd_rootwidget && xd_childwidget())
        XtManageChild(xd_childwidget());
}

void xd_XmDialog_c::xd_hide()
{
    if (_xd_rootwidget && xd_childwidget())
        XtUnmanageChild(xd_childwidget());
}

void xd_XmDialog_c::xd_raise()
{
    // There is no window to raise until the shell is realized.
    if (_xd_rootwidget && XtIsRealized(_xd_rootwidget))
        XRaiseWindow(XtDisplay(_xd_rootwidget), XtWindow(_xd_rootwidget));
}

void xd_XmDialog_c::Manage()
{
    if (_xd_rootwidget)
        XtManageChild(_xd_rootwidget);
}

void xd_XmDialog_c::Unmanage()
{
    if (_xd_rootwidget)
        XtUnmanageChild(_xd_rootwidget);
}

bool xd_XmDialog_c::is_shown()
{
    return _xd_rootwidget && xd_childwidget() && XtIsManaged(xd_childwidget());
}
