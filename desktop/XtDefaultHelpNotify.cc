/*
 * Tells an XtHelp when its viewer process has ended. The SIGCHLD handler reaps the watched process
 * and writes its pid to a pipe; the toolkit loop reads it there and calls processExited, so the
 * help code runs outside signal context. attach must have connected the pipe to the loop for this
 * to happen; until then pids wait in the pipe. One viewer is watched at a time.
 */
#include "desktop/XtDefaultHelpNotify.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "desktop/XtHelp.h"

namespace {

// Shared with the signal handler: the viewer to reap, and the pipe that
// wakes the toolkit loop once it has been reaped.
volatile sig_atomic_t watched_pid = 0;
int wake_pipe[2] = {-1, -1};
struct sigaction previous_action;

}  // namespace

XtDefaultHelpNotify* XtDefaultHelpNotify::instance()
{
    static XtDefaultHelpNotify* the_notify = new XtDefaultHelpNotify();
    return the_notify;
}

XtDefaultHelpNotify::XtDefaultHelpNotify()
{
    // Non-blocking, so that the handler cannot hang on a full pipe and the read loop in
    // reaped_input ends when the pipe is empty.
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) < 0)
        wake_pipe[0] = wake_pipe[1] = -1;
    struct sigaction sa = {};
    sa.sa_handler = on_child;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &sa, &previous_action);
}

void XtDefaultHelpNotify::reap_watched()
{
    pid_t pid = watched_pid;
    if (pid > 0) {
        pid_t r;
        // Waits for this pid alone, leaving other children's exit statuses to their owners. A
        // result of 0 means it is still running; ECHILD means it was already reaped elsewhere,
        // which counts as ended.
        do
            r = waitpid(pid, nullptr, WNOHANG);
        while (r < 0 && errno == EINTR);
        if (r == pid || (r < 0 && errno == ECHILD)) {
            watched_pid = 0;
            if (wake_pipe[1] >= 0) {
                long word = pid;
                ssize_t n = write(wake_pipe[1], &word, sizeof word);
                (void)n;
            }
        }
    }
}

void XtDefaultHelpNotify::on_child(int sig)
{
    // The interrupted code may be about to check errno, which waitpid and write can change.
    int saved = errno;
    reap_watched();
    // Whoever watched children before us still hears of them.
    if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN &&
        !(previous_action.sa_flags & SA_SIGINFO))
        previous_action.sa_handler(sig);
    errno = saved;
}

void XtDefaultHelpNotify::attach(XtAppContext app)
{
    if (attached || !app || wake_pipe[0] < 0)
        return;
    XtAppAddInput(app, wake_pipe[0], reinterpret_cast<XtPointer>(XtInputReadMask), reaped_input,
                  this);
    attached = true;
}

void XtDefaultHelpNotify::reaped_input(XtPointer client, int* fd, XtInputId*)
{
    auto* self = static_cast<XtDefaultHelpNotify*>(client);
    long word;
    while (read(*fd, &word, sizeof word) == static_cast<ssize_t>(sizeof word))
        self->processExited(word);
}

void XtDefaultHelpNotify::processCreated(XtHelp* h, long pid)
{
    help = h;
    watched_pid = static_cast<sig_atomic_t>(pid);
    // A caller that did not hold the child-exit signal may have missed
    // the viewer's end already.
    reap_watched();
}

void XtDefaultHelpNotify::processExited(long pid)
{
    // A late pid is dropped: if 200 arrives while the current viewer is 210, nothing happens.
    if (!help || pid <= 0 || help->viewerPid() != pid)
        return;
    XtHelp* h = help;
    // Cleared before the call, so a viewer registered from within it is not wiped out afterwards.
    help = nullptr;
    h->processExited();
}

void XtDefaultHelpNotify::forget(XtHelp* h)
{
    // A pid still in the pipe then finds no help to call. watched_pid stays, so the viewer is
    // still reaped.
    if (help == h)
        help = nullptr;
}

long XtDefaultHelpNotify::recorded_pid() const
{
    return watched_pid;
}
