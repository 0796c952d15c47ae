/*
 * Runs a window in which the user types comments, and hands them as a mail message to an external
 * mail program. initialize reads the address and the mailer command from the resources and wires
 * the buttons; send depends on both. send builds the message with mail_text, puts it in an unnamed
 * temporary file and starts the mailer with that file's descriptor. Progress and failures are
 * shown in the window's message line, and closing only hides the window, so unsent text survives.
 */
#include "desktop/XtComments.h"

#include <Xm/Protocols.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "desktop/AppResource.h"
#include "desktop/ForkExec.h"
#include "desktop/HelpTopics.h"
#include "desktop/MotifString.h"
#include "desktop/XtHelp.h"
#include "desktop/XtHelpError.h"
#include "desktop/commentWin_c.h"
#include "ui/Dialog.h"
#include "util/Path.h"

const char* const XtComments::default_mailer = "/usr/bin/mailx -t";

namespace {

// Splits at white space only: "/usr/bin/mailx -t" gives "/usr/bin/mailx" and "-t". Quotes mean
// nothing, so an argument cannot contain a space. A blank setting gives an empty list, which send
// refuses.
std::vector<std::string> words(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// Writes all of data; false on any failure.
bool write_all(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A short write just continues from done; a result of 0 counts as failure, so the loop
        // cannot spin without progress.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A header value ends at its first control character: a line break in a
// setting or in LOGNAME must not start header lines of its own.
std::string header_value(const std::string& s)
{
    // For example "team\nBcc: x" becomes "team". The cast keeps bytes from 0x80 up, such as UTF-8
    // text, which would be negative and cut the value where char is signed.
    size_t n = 0;
    while (n < s.size() && static_cast<unsigned char>(s[n]) >= 0x20 && s[n] != 0x7f)
        ++n;
    return s.substr(0, n);
}

}  // namespace

XtComments::XtComments(const char* n, const char* v, XtHelp* h)
    : name(n ? n : ""), version(v ? v : ""), help(h)
{
}

XtComments::~XtComments()
{
    if (window) {
        window->xd_destroy();
        delete window;
    }
}

void XtComments::initialize(Widget parent)
{
    if (window)
        return;
    // The address is cut here once, so mail_text can use it as it stands.
    address = header_value(app_resource(parent, "commentAddress", "CommentAddress", ""));
    mailer = words(app_resource(parent, "commentMailer", "CommentMailer", default_mailer));
    window = new commentWin_c();
    window->create(parent, address.c_str());
    XtAddCallback(window->sendButton, XmNactivateCallback, send_cb, this);
    XtAddCallback(window->closeButton, XmNactivateCallback, close_cb, this);
    XtAddCallback(window->helpButton, XmNactivateCallback, help_cb, this);
    Atom wm_delete = XInternAtom(XtDisplay(parent), "WM_DELETE_WINDOW", False);
    XmAddWMProtocolCallback(window->widget(), wm_delete, close_cb, this);
    // Nothing could go anywhere: say so, and where the address is set.
    if (address.empty()) {
        XtSetSensitive(window->sendButton, False);
        message(
            "No address for comments is set: add the line\n"
            "LumenoVideo.commentAddress: <address>\nto ~/.lumeno-defaults.");
    }
}

void XtComments::show(bool on)
{
    show_dialog_window(window, on);
}

void XtComments::message(const char* text)
{
    if (window)
        SetMotifString(window->commentMessage, XmNlabelString, text && *text ? text : " ");
}

std::string XtComments::mail_text(const std::string& comment) const
{
    std::string m = "To: " + address + "\n";
    // The cut applies to name and version joined; " comments" is added afterwards and so is
    // present even when the version was cut short.
    m += "Subject: " + header_value(name + " " + version) + " comments\n";
    const char* login = getenv("LOGNAME");
    std::string cc = header_value(login ? login : "");
    if (!cc.empty())
        m += "Cc: " + cc + "\n";
    // The blank line ends the headers: without it the first line of the
    // comment would be taken for one.
    m += "\n";
    m += comment;
    m += "\n";
    return m;
}

int XtComments::send()
{
    if (!window)
        return 0;
    char* raw = XmTextGetString(window->commentText);
    std::string comment = raw ? raw : "";
    // The text widget returned an allocated copy, which the caller must free; comment holds its
    // own by now.
    XtFree(raw);
    if (comment.empty()) {
        message("Please type your comments into the text window above.");
        return 0;
    }
    if (address.empty()) {
        message("No address for comments is set.");
        return 0;
    }
    if (mailer.empty()) {
        message("No mail program is set.");
        return 0;
    }

    // mkstemp writes the chosen name over the X's, so this must be a writable array.
    char path[] = "/tmp/kvcomXXXXXX";
    int fd = mkstemp(path);  // mode 0600
    if (fd < 0) {
        message("Could not create temporary file.");
        return 0;
    }
    // The open descriptor is all the mailer needs: the name goes at once,
    // so nothing is left behind whatever happens next.
    unlink(path);
    // The child shares this descriptor's file offset. Without the seek back to 0 the mailer would
    // start at the end of the file and read an empty message.
    if (!write_all(fd, mail_text(comment)) || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        message("Could not create temporary file.");
        return 0;
    }

    std::string program = mailer[0];
    char found[1024];
    // Only a bare name is searched for; one with a slash is used as given. If the search fails,
    // the bare name is passed on unchanged. argv[0] keeps the configured word either way.
    if (program.find('/') == std::string::npos &&
        util::which(program.c_str(), util::kExecFile, found, sizeof found) >= 0)
        program = found;
    // argv needs writable strings, and its pointers lead into args, so args must stay unchanged
    // until the mailer has been started.
    std::vector<std::string> args = mailer;
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    XtHelpError error;
    int r = forkAndExecDetached(program.c_str(), argv.data(), &error, fd);
    close(fd);
    if (r < 0) {
        message(error.getMessage());
        return 0;
    }
    std::string sent = "Your comments have been sent to the " + name + " team.";
    message(sent.c_str());
    // Cleared only on success; each earlier return leaves the text for another try.
    XmTextSetString(window->commentText, const_cast<char*>(""));
    return 1;
}

void XtComments::send_cb(Widget, XtPointer client, XtPointer)
{
    auto* self = static_cast<XtComments*>(client);
    // After a failure the window stays up, so that the reason can be read.
    if (self->send())
        self->show(false);
}

void XtComments::close_cb(Widget, XtPointer client, XtPointer)
{
    static_cast<XtComments*>(client)->show(false);
}

void XtComments::help_cb(Widget, XtPointer client, XtPointer)
{
    auto* self = static_cast<XtComments*>(client);
    self->message(kOpeningHelp);
    // Paints the message now, since the event loop does not run again until this callback returns.
    XmUpdateDisplay(self->window->widget());
    if (self->help && self->help->showHelpOnTopic(HELP_COMMENTS) < 0)
        self->message(self->help->getMessage());
}
