/*
 * Drives an external help viewer through a property on the root window. A request becomes a
 * one-line command; sendEvent stores it in our record of that property and pokes the viewer's
 * window with a client message, or hands it to startViewer when there is no record or the window
 * is gone. startViewer adds the record if needed, forks the viewer and gives its pid to the
 * notifier. Once the exit is reported through processExited, a new viewer can be started.
 * initialize must come first, and setHelpFile must find a file before a topic or the contents can
 * be shown.
 */
#include "desktop/XtHelp.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/ForkExec.h"
#include "desktop/HelpRecord.h"
#include "desktop/XtDefaultHelpNotify.h"
#include "desktop/XtHelpError.h"
#include "util/Path.h"

const char* const XtHelp::hyperhelp_command = "hyperhelp";
const char* const XtHelp::hyperhelp_atom_name = "HHelp";
// Keys our record in the property; the same number goes to the viewer on its command line and in
// the client message, so the three must agree.
const long XtHelp::norvane_magic_pid = 73637;

namespace {

// A global because an X error handler gets no client data; sendEvent clears it before the send and
// reads it after.
bool x_error_seen = false;

// Stands in for Xlib's default handler, which would end the program on an error such as BadWindow.
int note_x_error(Display*, XErrorEvent*)
{
    x_error_seen = true;
    return 0;
}

// A readable regular file beside the running program.
bool beside_program(const char* name, char* out, size_t outlen)
{
    char exe[1024];
    if (util::self_exe_path(exe, sizeof exe) < 0 || !util::modbasename(exe, sizeof exe, name))
        return false;
    struct stat st;
    // The + 1 counts the terminator, so the strcpy below fits: with 1000 bytes, a path of 999
    // characters passes and one of 1000 does not.
    if (stat(exe, &st) < 0 || !util::mode_fits(st.st_mode, util::kReadFile) ||
        std::strlen(exe) + 1 > outlen)
        return false;
    std::strcpy(out, exe);
    return true;
}

}  // namespace

XtHelp::~XtHelp()
{
    // Must come before the error object is deleted, since terminate may still write a message into
    // it.
    if (parent_arg)
        terminate();
    if (notify == XtDefaultHelpNotify::instance())
        XtDefaultHelpNotify::instance()->forget(this);
    std::free(help_file);
    if (own_error)
        delete error;
}

int XtHelp::initialize(Widget parent, XtHelpNotify* n, XtHelpError* e)
{
    if (!parent)
        return -1;
    parent_arg = parent;
    // A repeated call frees the error object made by the earlier one; an object passed in by the
    // caller is never deleted here.
    if (own_error)
        delete error;
    own_error = !e;
    error = e ? e : new XtHelpError();
    if (n) {
        notify = n;
    } else {
        XtDefaultHelpNotify* d = XtDefaultHelpNotify::instance();
        d->attach(XtWidgetToApplicationContext(parent));
        notify = d;
    }
    return 0;
}

int XtHelp::setHelpFile(const char* name)
{
    if (!name)
        return -1;
    // Room for the command around the path in the viewer's 1024 bytes.
    char found[1000];
    // An empty HHPATH counts as unset.
    const char* hhpath = getenv("HHPATH");
    bool ok = hhpath && *hhpath
                  ? util::find_in_path("HHPATH", name, util::kReadFile, found, sizeof found) >= 0
                  : beside_program(name, found, sizeof found);
    std::free(help_file);
    // A name that was not found is kept as given, so that showHelpOnTopic can quote it later; the
    // call still returns 0, and helpFileIsValid tells the difference.
    help_file = strdup(ok ? found : name);
    help_file_is_valid = ok && help_file;
    if (!help_file_is_valid && error)
        error->format("Can't find help file %s", name);
    return 0;
}

int XtHelp::showHelpOnTopic(int topic)
{
    if (!help_file_is_valid) {
        if (error)
            error->format("Can't find help file %s", help_file ? help_file : "(no file set)");
        return -1;
    }
    char text[HelpRecord::kTextBytes];
    // Topic 12 in /h/a.hlp becomes "-c 12 /h/a.hlp" and a newline.
    std::snprintf(text, sizeof text, "-c %d %s\n", topic, help_file);
    return sendEvent(text);
}

int XtHelp::showTableOfContents()
{
    if (!help_file_is_valid) {
        if (error)
            error->setMessage("Can't find help file");
        return -1;
    }
    char text[HelpRecord::kTextBytes];
    std::snprintf(text, sizeof text, "-i %s\n", help_file);
    return sendEvent(text);
}

int XtHelp::terminate()
{
    // The pid is set only for a viewer started here, so one found through the property alone is
    // left running.
    if (viewer_pid <= 0)
        return 0;
    char text[64];
    std::snprintf(text, sizeof text, "-q %ld\n", norvane_magic_pid);
    return sendEvent(text);
}

const char* XtHelp::getMessage() const
{
    return error ? error->getMessage() : "";
}

void XtHelp::processExited()
{
    viewer_pid = 0;
    dropUnansweredRecord();
}

int XtHelp::sendEvent(const char* text)
{
    if (!parent_arg || !error) {
        if (error)
            error->setMessage("Can't talk to HyperHelp");
        return -1;
    }
    Display* display = XtDisplay(parent_arg);
    Window root = DefaultRootWindow(display);
    // No atom yet means no viewer has ever run on this server.
    Atom atom = XInternAtom(display, hyperhelp_atom_name, True);
    std::vector<HelpRecord> records;
    HelpRecord::read(display, root, atom, records);
    int i = HelpRecord::find(records, static_cast<uint32_t>(norvane_magic_pid));
    if (i < 0)
        return startViewer(text, true);
    // The record exists but holds no window yet, as while a viewer is starting: the request fails
    // instead of starting a second one.
    if (records[i].window == 0) {
        error->setMessage("HyperHelp not responding");
        return -1;
    }
    records[i].set_text(text);
    // The command travels in the property; the client message carries only the conversation
    // number, so the property has to be written first.
    HelpRecord::write(display, root, atom, records);

    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.display = display;
    ev.xclient.window = records[i].window;
    ev.xclient.message_type = atom;
    ev.xclient.format = 8;
    std::snprintf(ev.xclient.data.b, sizeof ev.xclient.data.b, "%ld", norvane_magic_pid);

    // The first sync delivers errors of earlier requests to the former handler; the second brings
    // back any error of the send while note_x_error is still installed.
    XSync(display, False);
    x_error_seen = false;
    XErrorHandler old = XSetErrorHandler(note_x_error);
    XSendEvent(display, records[i].window, True, NoEventMask, &ev);
    XSync(display, False);
    XSetErrorHandler(old);
    if (!x_error_seen)
        return 0;
    // The viewer's window is gone: start a new one, which takes over the
    // record.
    return startViewer(text, false);
}

int XtHelp::startViewer(const char* text, bool setup)
{
    // A viewer whose exit has not been reported yet counts as running, so no second process is
    // started.
    if (viewer_pid != 0)
        return 0;
    char path[1024];
    if (util::which(hyperhelp_command, util::kExecFile, path, sizeof path) < 0) {
        error->setMessage("Can't find HyperHelp executable");
        return -1;
    }
    Display* display = XtDisplay(parent_arg);
    Window root = DefaultRootWindow(display);
    if (setup) {
        Atom atom = XInternAtom(display, hyperhelp_atom_name, False);
        if (atom == None) {
            error->setMessage("Can't talk to HyperHelp");
            return -1;
        }
        std::vector<HelpRecord> records;
        bool ours = HelpRecord::read(display, root, atom, records);
        HelpRecord r;
        r.conversation = static_cast<uint32_t>(norvane_magic_pid);
        HelpRecord::append(display, root, atom, r, !ours);
        // The viewer opens its own connection, so the record must have reached the server before
        // the fork.
        XSync(display, False);
    }

    char id[32];
    std::snprintf(id, sizeof id, "%ld", norvane_magic_pid);
    // The argument array takes writable char pointers, hence these local copies; the whole command
    // is passed as one argument.
    std::string program = hyperhelp_command;
    std::string display_name = DisplayString(display);
    std::string command = text;
    char dflag[] = "-d", sflag[] = "-s", screen[] = "0", dispflag[] = "-display";
    char* argv[] = {&program[0],      dflag,       id,     sflag, screen, dispflag,
                    &display_name[0], &command[0], nullptr};

    // Until the pid is recorded, the child-exit handler must not run: it
    // would not know the viewer and leave it unreaped.
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &old);
    pid_t pid = forkAndExec(path, argv, error);
    if (pid > 0) {
        viewer_pid = pid;
        if (notify)
            notify->processCreated(this, pid);
    }
    // An exit that came in the meantime is delivered here, after processCreated has recorded the
    // pid.
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (pid > 0)
        return 0;
    if (setup)
        dropUnansweredRecord();
    return -1;
}

void XtHelp::dropUnansweredRecord()
{
    if (!parent_arg)
        return;
    Display* display = XtDisplay(parent_arg);
    Window root = DefaultRootWindow(display);
    Atom atom = XInternAtom(display, hyperhelp_atom_name, True);
    std::vector<HelpRecord> records;
    if (!HelpRecord::read(display, root, atom, records))
        return;
    int i = HelpRecord::find(records, static_cast<uint32_t>(norvane_magic_pid));
    // A window in the record means that a viewer did answer, so the record stays.
    if (i < 0 || records[i].window != 0)
        return;
    records.erase(records.begin() + i);
    HelpRecord::write(display, root, atom, records);
    XFlush(display);
}
