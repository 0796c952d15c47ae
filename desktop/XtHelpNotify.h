#ifndef DESKTOP_XTHELPNOTIFY_H
#define DESKTOP_XTHELPNOTIFY_H

class XtHelp;

// Told when the help client starts a viewer and when that viewer is gone.
class XtHelpNotify {
public:
    virtual ~XtHelpNotify() = default;
    virtual void processCreated(XtHelp* help, long pid) = 0;
    virtual void processExited(long pid) = 0;
};

#endif
