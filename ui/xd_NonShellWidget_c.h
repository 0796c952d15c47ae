#ifndef UI_XD_NONSHELLWIDGET_C_H
#define UI_XD_NONSHELLWIDGET_C_H

#include "ui/xd_XtWidget_c.h"

// A widget inside a shell: shown and hidden by managing it.
class xd_NonShellWidget_c : public xd_XtWidget_c {
public:
    void xd_show() override;
    void xd_hide() override;
};

#endif
