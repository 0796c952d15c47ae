/*
 * Builds the paths of the manager's socket and judges what is found there. Both directories share
 * the file name made by leaf. confmgr_connect tries the runtime path before the /tmp one, and
 * checks twice: the file's type and owner before connecting, the serving process's user after.
 * Refusals print a line on standard error, and the checks also copy it to why when given.
 */
#include "conf/MgrPath.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/UNaddr.h"
#include "net/UniStr.h"

namespace {

// The name's tail after the directory, LUMENO_UID checked; false on a
// bad number.
bool leaf(char* out, size_t len)
{
    const char* uid = getenv("LUMENO_UID");
    unsigned euid = static_cast<unsigned>(geteuid());
    if (!uid || !*uid) {
        std::snprintf(out, len, ".confmgr.%u", euid);
        return true;
    }
    size_t n = strlen(uid);
    // Nine digits keep atoi within int, and strspn turns away signs and blanks. Leading zeros
    // vanish: for user 1000, "007" and "7" both give ".confmgr.1000.7".
    if (n > 9 || strspn(uid, "0123456789") != n) {
        std::fprintf(stderr, "LUMENO_UID must be a number, not \"%s\"\n", uid);
        return false;
    }
    std::snprintf(out, len, ".confmgr.%u.%d", euid, atoi(uid));
    return true;
}

const char* kind_of(mode_t m)
{
    if (S_ISLNK(m))
        return "symbolic link";
    if (S_ISSOCK(m))
        return "socket";
    if (S_ISDIR(m))
        return "directory";
    if (S_ISREG(m))
        return "file";
    if (S_ISFIFO(m))
        return "pipe";
    return "special file";
}

}  // namespace

int confmgr_path(char* out, size_t len)
{
    char name[64];
    if (!leaf(name, sizeof name))
        return -1;
    std::snprintf(out, len, "/tmp/%s", name);
    return 0;
}

int confmgr_runtime_path(char* out, size_t len)
{
    // The number is checked before the directory, so a bad LUMENO_UID gives -1 even where no
    // runtime directory exists. The longest name, with a ten-digit user and nine digits more,
    // takes 29 characters.
    char name[64];
    if (!leaf(name, sizeof name))
        return -1;
    const char* dir = getenv("XDG_RUNTIME_DIR");
    struct stat st;
    // Only a directory nobody else can enter keeps others from the name.
    if (!dir || dir[0] != '/' || lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        return 0;
    int n = std::snprintf(out, len, "%s/%s", dir, name);
    // A socket's name has room for 107 bytes; a longer one would be cut.
    if (n < 0 || static_cast<size_t>(n) >= len || n > 107)
        return 0;
    return 1;
}

int confmgr_inspect(const char* path, char* why, size_t len)
{
    struct stat st;
    // Any failure of lstat counts as nothing there, and why is then left untouched.
    if (lstat(path, &st) != 0)
        return 0;
    if (S_ISSOCK(st.st_mode) && st.st_uid == geteuid())
        return 1;
    std::snprintf(why, len, "a %s of user %u", kind_of(st.st_mode),
                  static_cast<unsigned>(st.st_uid));
    return -1;
}

int confmgr_check_file(const char* path, std::string* why)
{
    // Preset because confmgr_inspect writes no description when it finds nothing.
    char what[64] = "nothing";
    if (confmgr_inspect(path, what, sizeof what) == 1)
        return 0;
    char text[600];
    std::snprintf(text, sizeof text, "%s is not a socket of this user (it is %s): refused", path,
                  what);
    std::fprintf(stderr, "%s\n", text);
    if (why)
        *why = text;
    return -1;
}

// Root passes here as well as the effective user, unlike in confmgr_check_server, which takes the
// effective user alone.
int confmgr_check_peer(int fd, std::string* why)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    char text[200];
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        std::snprintf(text, sizeof text, "the manager socket names no peer: %s",
                      std::strerror(errno));
    else if (cred.uid != geteuid() && cred.uid != 0)
        std::snprintf(text, sizeof text, "the peer on the manager socket runs as user %u: refused",
                      static_cast<unsigned>(cred.uid));
    else
        return 0;
    std::fprintf(stderr, "%s\n", text);
    if (why)
        *why = text;
    return -1;
}

namespace {

int refuse(std::string* why, const char* text)
{
    std::fprintf(stderr, "%s\n", text);
    if (why)
        *why = text;
    return -1;
}

}  // namespace

int confmgr_check_server(int fd, std::string* why)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    char text[200];
    // On the connecting side, SO_PEERCRED reports the credentials the server had when it called
    // listen.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        std::snprintf(text, sizeof text, "the manager socket's owner cannot be read: %s",
                      std::strerror(errno));
        return refuse(why, text);
    }
    if (cred.uid != geteuid()) {
        std::snprintf(text, sizeof text, "the manager on the socket runs as user %u: refused",
                      static_cast<unsigned>(cred.uid));
        return refuse(why, text);
    }
    return 0;
}

int confmgr_connect(UniStr* s, char* path, size_t len, std::string* why)
{
    char paths[2][128];
    int n = 0;
    int rt = confmgr_runtime_path(paths[0], sizeof paths[0]);
    if (rt < 0)
        return -1;
    // rt is 1 or 0, so the /tmp path goes into slot 1 after a runtime path and into slot 0 without
    // one.
    n += rt;
    if (confmgr_path(paths[n], sizeof paths[n]) != 0)
        return -1;
    ++n;
    for (int i = 0; i < n; ++i) {
        // Written before the outcome is known: after a return of 1 it holds the /tmp path, the
        // last one tried.
        std::snprintf(path, len, "%s", paths[i]);
        char what_is[64];
        int what = confmgr_inspect(paths[i], what_is, sizeof what_is);
        if (what == 0)
            continue;
        if (what < 0) {
            // Beside a private directory the name in /tmp is not needed:
            // a manager started now serves in the directory.
            bool spare = rt && i == 1;
            char text[600];
            std::snprintf(text, sizeof text, "%s is not a socket of this user (it is %s): %s",
                          paths[i], what_is, spare ? "not used" : "refused");
            if (spare) {
                std::fprintf(stderr, "%s\n", text);
                return 1;
            }
            // Ends the search: a wrong file at the runtime path is not passed over in favour of
            // /tmp.
            return refuse(why, text);
        }
        // The stream keeps the address of its first try.
        delete s->u_sndaddr;
        s->u_sndaddr = nullptr;
        // A socket file can outlast its process, so a failed connect moves on to the next path
        // instead of being an error.
        if (s->clnt_create(paths[i], -1) != 0)
            continue;
        // The file was ours when looked at; the process behind it is what
        // counts, and it can be judged only once connected.
        if (confmgr_check_server(s->getrfd(), why) != 0)
            return -1;
        return 0;
    }
    return 1;
}
