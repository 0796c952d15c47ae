#include "desktop/ForkExec.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "desktop/XtHelpError.h"

namespace {

// Closes every descriptor from first up except keep (keep >= first).
void close_from(int first, int keep)
{
    bool done = (keep == first || close_range(first, keep - 1, 0) == 0) &&
                close_range(keep + 1, ~0U, 0) == 0;
    if (done)
        return;
    struct rlimit rl;
    long limit = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY
                     ? static_cast<long>(rl.rlim_cur)
                     : 64;
    for (long fd = first; fd < limit; ++fd)
        if (fd != keep)
            close(static_cast<int>(fd));
}

void write_errno(int fd, int err)
{
    ssize_t n;
    do
        n = write(fd, &err, sizeof err);
    while (n < 0 && errno == EINTR);
}

// In the child: nothing here may allocate or touch the toolkit.
[[noreturn]] void exec_child(const char* path, char* const argv[], int stdin_fd, int report_fd)
{
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGCHLD, &sa, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    int in = stdin_fd >= 0 ? stdin_fd : open("/dev/null", O_RDONLY);
    if (in < 0 || (in != 0 && dup2(in, 0) < 0)) {
        write_errno(report_fd, errno);
        _exit(128);
    }
    // Our own descriptors (the X connection, sockets) stay ours; only the
    // report pipe survives, and it closes on exec.
    if (report_fd >= 3)
        close_from(3, report_fd);
    execv(path, argv);
    write_errno(report_fd, errno);
    _exit(128);
}

// Reads the child's errno from the pipe: 0 when the exec went through.
int read_exec_errno(int fd)
{
    int err = 0;
    size_t got = 0;
    while (got < sizeof err) {
        ssize_t n = read(fd, reinterpret_cast<char*>(&err) + got, sizeof err - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got == sizeof err ? (err ? err : EIO) : 0;
}

void reap(pid_t pid)
{
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void store(XtHelpError* error, const char* fmt, const char* path, const char* reason = nullptr)
{
    if (!error)
        return;
    if (reason)
        error->format(fmt, path, reason);
    else
        error->format(fmt, path);
}

// A fork with a close-on-exec pipe for the child's report: in the child
// fds[1] stays open, in the parent fds[0]. -1 on failure, with the text.
pid_t fork_reporting(int fds[2], const char* path, XtHelpError* error)
{
    if (pipe2(fds, O_CLOEXEC) < 0) {
        store(error, "Can't fork program %s", path);
        return -1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        store(error, "Can't fork program %s", path);
        return -1;
    }
    close(pid == 0 ? fds[0] : fds[1]);
    return pid;
}

}  // namespace

pid_t forkAndExec(const char* path, char* const argv[], XtHelpError* error, int stdin_fd)
{
    int fds[2];
    pid_t pid = fork_reporting(fds, path, error);
    if (pid < 0)
        return -1;
    if (pid == 0)
        exec_child(path, argv, stdin_fd, fds[1]);
    int err = read_exec_errno(fds[0]);
    close(fds[0]);
    if (err) {
        reap(pid);
        store(error, "Can't execute %s: %s", path, std::strerror(err));
        return -1;
    }
    return pid;
}

int forkAndExecDetached(const char* path, char* const argv[], XtHelpError* error, int stdin_fd)
{
    int fds[2];
    pid_t middle = fork_reporting(fds, path, error);
    if (middle < 0)
        return -1;
    if (middle == 0) {
        setsid();
        pid_t grandchild = fork();
        if (grandchild < 0) {
            write_errno(fds[1], errno);
            _exit(1);
        }
        if (grandchild == 0)
            exec_child(path, argv, stdin_fd, fds[1]);
        _exit(0);
    }
    reap(middle);
    // The pipe stays open in the grandchild until its exec.
    int err = read_exec_errno(fds[0]);
    close(fds[0]);
    if (err) {
        store(error, "Can't execute %s: %s", path, std::strerror(err));
        return -1;
    }
    return 0;
}
