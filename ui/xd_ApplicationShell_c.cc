/*
 * Ends the process, or realizes the root widget if there is one.
 */
#include "ui/xd_ApplicationShell_c.h"

#include <cstdlib>

void xd_ApplicationShell_c::xd_exit(int status)
{
    std::exit(status);
}

void xd_ApplicationShell_c::Realize()
{
    if (_xd_rootwidget)
        XtRealizeWidget(_xd_rootwidget);
}
