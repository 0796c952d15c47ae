#ifndef DESKTOP_XTHELP_H
#define DESKTOP_XTHELP_H

#include <X11/Intrinsic.h>

class XtHelpError;
class XtHelpNotify;

// The client of the help viewer: finds the help file, starts the viewer
// when needed and sends it commands through the root window's "HHelp"
// property and client messages. One per application; called from the
// toolkit loop only. Results: 0 success, -1 failure with the text in
// getMessage().
class XtHelp {
public:
    XtHelp() = default;
    ~XtHelp();
    XtHelp(const XtHelp&) = delete;
    XtHelp& operator=(const XtHelp&) = delete;

    static const char* const hyperhelp_command;
    static const char* const hyperhelp_atom_name;
    static const long norvane_magic_pid;

    // parent's display is used. Null notify: the process-wide default,
    // which reaps the viewer. Null error: one of our own.
    int initialize(Widget parent, XtHelpNotify* notify = nullptr, XtHelpError* error = nullptr);
    // Along HHPATH; without HHPATH, beside the running program.
    int setHelpFile(const char* name);
    int showHelpOnTopic(int topic);
    int showTableOfContents();
    // Asks a viewer we started to quit.
    int terminate();
    const char* getMessage() const;

    // The viewer we started is gone.
    void processExited();
    long viewerPid() const { return viewer_pid; }
    bool helpFileIsValid() const { return help_file_is_valid; }
    const char* helpFile() const { return help_file; }

private:
    int sendEvent(const char* text);
    int startViewer(const char* text, bool setup);
    // Takes back the record we added for a viewer that never answered.
    void dropUnansweredRecord();

    Widget parent_arg = nullptr;
    long viewer_pid = 0;
    char* help_file = nullptr;
    bool help_file_is_valid = false;
    XtHelpError* error = nullptr;
    XtHelpNotify* notify = nullptr;
    bool own_error = false;
};

#endif
