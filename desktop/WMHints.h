#ifndef DESKTOP_WMHINTS_H
#define DESKTOP_WMHINTS_H

#include <X11/Intrinsic.h>

#include <string>
#include <vector>

// Asks the window manager to offer no resize decoration on a realized
// shell whose size follows its picture.
void setNoWindowResize(Widget shell);

// With LUMENOHOME set, rewrites the shell's WM_COMMAND so that a session
// manager restarts the program stand-alone from the installation: the
// program under $LUMENOHOME/bin and no -confmgr argument.
void SetWMCommand(Widget shell);

// The rewrite itself, on an argument vector.
std::vector<std::string> restart_command(const std::vector<std::string>& argv,
                                         const std::string& home);

#endif
