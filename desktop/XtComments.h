#ifndef DESKTOP_XTCOMMENTS_H
#define DESKTOP_XTCOMMENTS_H

#include <X11/Intrinsic.h>

#include <string>
#include <vector>

class XtHelp;
class commentWin_c;

// The comments window: the user's text is mailed to the product team.
// The mail goes to the setting "commentAddress"; the mailer is the
// setting "commentMailer" (default "/usr/bin/mailx -t"), a program and
// its arguments, started without a shell with the message on its
// standard input.
class XtComments {
public:
    // name and version appear in the subject; help opens topic 2700.
    XtComments(const char* name, const char* version, XtHelp* help);
    ~XtComments();
    XtComments(const XtComments&) = delete;
    XtComments& operator=(const XtComments&) = delete;

    void initialize(Widget parent);
    void show(bool on);
    // 1 when the mail went out, 0 when not (the reason is in the message
    // line and the text is kept).
    int send();
    void message(const char* text);
    bool is_initialized() const { return window != nullptr; }

    commentWin_c* getWindow() const { return window; }
    // The whole message as the mailer receives it.
    std::string mail_text(const std::string& comment) const;

    static const char* const default_mailer;

private:
    static void send_cb(Widget w, XtPointer client, XtPointer call);
    static void close_cb(Widget w, XtPointer client, XtPointer call);
    static void help_cb(Widget w, XtPointer client, XtPointer call);

    std::string name;
    std::string version;
    XtHelp* help;
    commentWin_c* window = nullptr;
    std::string address;
    std::vector<std::string> mailer;
};

#endif
