#ifndef UI_XD_XMDIALOG_C_H
#define UI_XD_XMDIALOG_C_H

#include "ui/xd_Shell_c.h"

// A dialog shell whose first child is the dialog's form or message box:
// showing and hiding manage and unmanage that child.
class xd_XmDialog_c : public xd_Shell_c {
public:
    void xd_show() override;
    void xd_hide() override;
    void xd_raise() override;
    void Manage();
    void Unmanage();
    bool is_shown();
};

#endif
