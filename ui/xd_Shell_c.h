#ifndef UI_XD_SHELL_C_H
#define UI_XD_SHELL_C_H

#include "ui/xd_XtWidget_c.h"

// A shell; its busy cursor covers the shell's first child.
class xd_Shell_c : public xd_XtWidget_c {
public:
    void xd_destroy() override;
    void xd_busy(char busy) override;
    // First child of the shell, read once and then cached.
    virtual Widget xd_childwidget();
    virtual void xd_installBusyCursor(unsigned long cursor);

protected:
    Widget _xd_child = nullptr;
    char _xd_busy_installed = 0;
    char _xd_busy = 0;
};

#endif
