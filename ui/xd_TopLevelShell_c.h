#ifndef UI_XD_TOPLEVELSHELL_C_H
#define UI_XD_TOPLEVELSHELL_C_H

#include "ui/xd_Shell_c.h"

class xd_TopLevelShell_c : public xd_Shell_c {
public:
    // Realizes the shell on first show, then maps it.
    void xd_show() override;
    // Asks the window manager to iconify, or maps and raises.
    virtual void xd_iconify(char on);
};

#endif
