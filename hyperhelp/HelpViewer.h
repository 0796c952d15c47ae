#ifndef HYPERHELP_HELPVIEWER_H
#define HYPERHELP_HELPVIEWER_H

#include <X11/Intrinsic.h>

#include <string>

#include "hyperhelp/HelpFile.h"

// The help viewer's window: a list of the file's topics and the text of
// the chosen one. It answers one conversation of the root window's
// "HHelp" property: it puts its window id into that conversation's
// record, runs the command text it finds there on each client message,
// and takes the record away when it ends.
class HelpViewer {
public:
    HelpViewer(Widget shell, long conversation);
    ~HelpViewer();
    HelpViewer(const HelpViewer&) = delete;
    HelpViewer& operator=(const HelpViewer&) = delete;

    // Realizes the window and answers in the property.
    void start();
    // Runs one command of the client. False for a text that is none.
    bool run(const std::string& text);
    // Takes the record back and ends the process.
    [[noreturn]] void quit(int status);

private:
    void build();
    void claim_record();
    void release_record();
    void show_topic(int topic, const std::string& file);
    void show_contents(const std::string& file);
    bool load(const std::string& file);
    void show_text(const std::string& title, const std::string& text);
    void fill_list();

    static void client_message(Widget w, XtPointer client, XEvent* ev, Boolean* cont);
    static void list_cb(Widget w, XtPointer client, XtPointer call);
    static void contents_cb(Widget w, XtPointer client, XtPointer call);
    static void close_cb(Widget w, XtPointer client, XtPointer call);

    Widget shell;
    Widget list = nullptr;
    Widget text = nullptr;
    long conversation;
    Atom atom = None;
    HelpFile file;
    std::string file_path;
};

#endif
