/*
 * Runs a busy cursor over the shell's first child, which is looked up on demand. xd_busy()
 * installs the cursor if needed and then sets or resets it; xd_destroy() takes it down before the
 * base class destroys the widget.
 */
#include "ui/xd_Shell_c.h"

#include <Xm/Xm.h>

#include "desktop/BusyCursor.h"

Widget xd_Shell_c::xd_childwidget()
{
    // A shell without children caches nothing, so a later call looks again.
    if (!_xd_child && _xd_rootwidget) {
        WidgetList children = nullptr;
        Cardinal n = 0;
        XtVaGetValues(_xd_rootwidget, XmNchildren, &children, XmNnumChildren, &n, nullptr);
        if (n > 0)
            _xd_child = children[0];
    }
    return _xd_child;
}

void xd_Shell_c::xd_installBusyCursor(unsigned long cursor)
{
    Widget child = xd_childwidget();
    if (!child)
        return;
    if (!_xd_busy_installed)
        XmpCreateBusyCursor(child, cursor);
    else if (cursor)
        XmpChangeBusyCursor(child, cursor);
    _xd_busy_installed = 1;
}

void xd_Shell_c::xd_busy(char busy)
{
    if (!_xd_busy_installed)
        xd_installBusyCursor(0);
    if (busy == _xd_busy)
        return;
    Widget child = xd_childwidget();
    // Returning before _xd_busy is stored lets the same request take effect once the child is
    // realized.
    if (!child || !XtIsRealized(child))
        return;
    _xd_busy = busy;
    if (busy)
        XmpSetBusyCursor(child);
    else
        XmpResetBusyCursor(child);
    XFlush(XtDisplay(child));
}

void xd_Shell_c::xd_destroy()
{
    if (_xd_busy_installed && _xd_child)
        XmpDestroyBusyCursor(_xd_child);
    _xd_busy_installed = 0;
    _xd_busy = 0;
    _xd_child = nullptr;
    xd_XtWidget_c::xd_destroy();
}
