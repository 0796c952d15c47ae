#include "conf/Spawn.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "util/Path.h"

namespace {

void close_inherited()
{
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536)
        max = 65536;
    for (long fd = max - 1; fd >= 3; --fd)
        close(static_cast<int>(fd));
}

// Runs in the child: never returns. A service that outlives its starter
// gets /dev/null for its standard descriptors, so it holds no pipe or
// terminal of the starter's open (a reader of our output would otherwise
// wait for it forever); a failed exec is still reported on the old stderr.
[[noreturn]] void exec_or_die(const char* path, char* const argv[], const char* fail_text,
                              bool quiet)
{
    close_inherited();
    int report = 2;
    if (quiet) {
        report = fcntl(2, F_DUPFD_CLOEXEC, 3);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (null > 2)
                close(null);
        }
    }
    setsid();
    execv(path, argv);
    if (report >= 0) {
        const char* text = fail_text ? fail_text : argv[0];
        (void)!write(report, text, strlen(text));
        if (!fail_text) {
            const char* why = strerror(errno);
            (void)!write(report, ": ", 2);
            (void)!write(report, why, strlen(why));
            (void)!write(report, "\n", 1);
        }
    }
    _exit(1);
}

}  // namespace

namespace spawn {

int resolve(const char* name, char* out, size_t outlen)
{
    if (!name || !*name)
        return -1;
    if (name[0] == '/') {
        if (access(name, X_OK) != 0 || strlen(name) >= outlen)
            return -1;
        std::snprintf(out, outlen, "%s", name);
        return 0;
    }
    // A relative name with a slash would depend on the working directory.
    if (strchr(name, '/'))
        return -1;
    return util::which(name, util::kExecFile, out, outlen) == 1 ? 0 : -1;
}

int detached(char* const argv[], const char* fail_text)
{
    char path[PATH_MAX];
    if (resolve(argv[0], path, sizeof path) != 0) {
        if (fail_text)
            std::fputs(fail_text, stderr);
        return -1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return -1;
    }
    if (pid == 0) {
        pid_t grand = fork();
        if (grand != 0)
            _exit(grand < 0 ? 1 : 0);
        exec_or_die(path, argv, fail_text, true);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}

pid_t child(char* const argv[])
{
    char path[PATH_MAX];
    if (resolve(argv[0], path, sizeof path) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return -1;
    }
    if (pid == 0)
        exec_or_die(path, argv, nullptr, false);
    return pid;
}

}  // namespace spawn
