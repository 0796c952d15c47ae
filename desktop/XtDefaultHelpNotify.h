#ifndef DESKTOP_XTDEFAULTHELPNOTIFY_H
#define DESKTOP_XTDEFAULTHELPNOTIFY_H

#include <X11/Intrinsic.h>
#include <sys/types.h>

#include "desktop/XtHelpNotify.h"

// The process-wide watcher of the help viewer. Its child-exit handler
// reaps the recorded viewer at once, so no zombie is left even while the
// program is busy; the exit is then reported to the help client from the
// toolkit loop, where the client may safely touch its state and the X
// connection.
class XtDefaultHelpNotify : public XtHelpNotify {
public:
    // Created on first use; installs the child-exit handler.
    static XtDefaultHelpNotify* instance();

    void processCreated(XtHelp* help, long pid) override;
    void processExited(long pid) override;

    // Reports reach the loop of app (the first context given wins).
    void attach(XtAppContext app);
    // The help client is going: report nothing more to it.
    void forget(XtHelp* help);
    long recorded_pid() const;

private:
    XtDefaultHelpNotify();
    static void on_child(int sig);
    // Async-signal-safe: reaps the watched pid if it has ended.
    static void reap_watched();
    static void reaped_input(XtPointer client, int* fd, XtInputId* id);

    XtHelp* help = nullptr;
    bool attached = false;
};

#endif
