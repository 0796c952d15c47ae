/*
 * Manages and unmanages the root widget, doing nothing while it is null.
 */
#include "ui/xd_ChildWidget_c.h"

void xd_ChildWidget_c::Manage()
{
    if (_xd_rootwidget)
        XtManageChild(_xd_rootwidget);
}

void xd_ChildWidget_c::Unmanage()
{
    if (_xd_rootwidget)
        XtUnmanageChild(_xd_rootwidget);
}
