/*
 * Adds process exit and explicit realizing to the top-level shell.
 */
#ifndef UI_XD_APPLICATIONSHELL_C_H
#define UI_XD_APPLICATIONSHELL_C_H

#include "ui/xd_TopLevelShell_c.h"

class xd_ApplicationShell_c : public xd_TopLevelShell_c {
public:
    [[noreturn]] void xd_exit(int status);
    void Realize();
};

#endif
