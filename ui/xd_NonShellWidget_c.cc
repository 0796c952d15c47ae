/*
 * Shows and hides by managing; a null root widget is skipped.
 */
#include "ui/xd_NonShellWidget_c.h"

void xd_NonShellWidget_c::xd_show()
{
    if (_xd_rootwidget)
        XtManageChild(_xd_rootwidget);
}

void xd_NonShellWidget_c::xd_hide()
{
    if (_xd_rootwidget)
        XtUnmanageChild(_xd_rootwidget);
}
