#ifndef DESKTOP_FORKEXEC_H
#define DESKTOP_FORKEXEC_H

#include <sys/types.h>

class XtHelpError;

// Starting helper programs without a shell. The child gets stdin_fd as
// its standard input (/dev/null when -1), no other descriptor of ours,
// the default child-exit action and an empty signal mask. A program that
// cannot be executed is a failure: its errno comes back through a
// close-on-exec pipe, the child is reaped, and the text
// "Can't execute %s: %s" goes to error.

// Returns the child's pid, or -1. The caller reaps the child; to record
// the pid before any child-exit handler can run, hold SIGCHLD blocked
// around the call and the recording.
pid_t forkAndExec(const char* path, char* const argv[], XtHelpError* error, int stdin_fd = -1);

// The same for a program that runs on its own in the background: it
// becomes a grandchild in a session of its own, which nobody has to
// reap. Returns 0 once it runs, or -1.
int forkAndExecDetached(const char* path, char* const argv[], XtHelpError* error,
                        int stdin_fd = -1);

#endif
