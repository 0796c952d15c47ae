/*
 * Adds explicit managing to the base wrapper, whose xd_show() still maps.
 */
#ifndef UI_XD_CHILDWIDGET_C_H
#define UI_XD_CHILDWIDGET_C_H

#include "ui/xd_XtWidget_c.h"

class xd_ChildWidget_c : public xd_XtWidget_c {
public:
    void Manage();
    void Unmanage();
};

#endif
