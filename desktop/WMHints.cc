/*
 * Sets window manager properties on realized shells: one that removes the resize decoration, and a
 * WM_COMMAND rewritten for restarting. The rewriting works on plain strings, apart from the X
 * calls around it.
 */
#include "desktop/WMHints.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

void setNoWindowResize(Widget shell)
{
    // An unrealized shell has no window to carry the property.
    if (!shell || !XtIsRealized(shell))
        return;
    Display* d = XtDisplay(shell);
    Atom del = XInternAtom(d, "_OL_DECOR_DEL", False);
    // Format-32 data is handed to Xlib as longs.
    long resize = static_cast<long>(XInternAtom(d, "_OL_DECOR_RESIZE", False));
    XChangeProperty(d, XtWindow(shell), del, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&resize), 1);
}

std::vector<std::string> restart_command(const std::vector<std::string>& argv,
                                         const std::string& home)
{
    std::vector<std::string> out;
    if (argv.empty())
        return out;
    const std::string& prog = argv[0];
    size_t slash = prog.rfind('/');
    // With home "/opt/l", both "vid" and "/usr/bin/vid" become "/opt/l/bin/vid". Applying the
    // rewrite to its own result changes nothing more.
    out.push_back(home + "/bin/" + (slash == std::string::npos ? prog : prog.substr(slash + 1)));
    for (size_t i = 1; i < argv.size(); ++i) {
        // The program reads any argument beginning "-c" as -confmgr.
        if (argv[i].compare(0, 2, "-c") == 0)
            continue;
        out.push_back(argv[i]);
    }
    return out;
}

void SetWMCommand(Widget shell)
{
    const char* home = std::getenv("LUMENOHOME");
    if (!home || !shell || !XtIsRealized(shell))
        return;
    Display* d = XtDisplay(shell);
    char** argv = nullptr;
    int argc = 0;
    if (!XGetCommand(d, XtWindow(shell), &argv, &argc))
        return;
    // The strings are copied before Xlib's list is freed.
    std::vector<std::string> old(argv, argv + argc);
    XFreeStringList(argv);
    if (old.empty())
        return;
    std::vector<std::string> cmd = restart_command(old, home);
    std::vector<char*> ptrs;
    // Taken by reference: the pointers must lead to the strings in cmd, which live until
    // XSetCommand has stored them.
    for (auto& s : cmd)
        ptrs.push_back(&s[0]);
    XSetCommand(d, XtWindow(shell), ptrs.data(), static_cast<int>(ptrs.size()));
}
