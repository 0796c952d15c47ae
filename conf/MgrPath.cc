#include "conf/MgrPath.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int confmgr_path(char* out, size_t len)
{
    const char* uid = getenv("LUMENO_UID");
    unsigned euid = static_cast<unsigned>(geteuid());
    if (!uid || !*uid) {
        std::snprintf(out, len, "/tmp/.confmgr.%u", euid);
        return 0;
    }
    size_t n = strlen(uid);
    if (n > 9 || strspn(uid, "0123456789") != n) {
        std::fprintf(stderr, "LUMENO_UID must be a number, not \"%s\"\n", uid);
        return -1;
    }
    std::snprintf(out, len, "/tmp/.confmgr.%u.%d", euid, atoi(uid));
    return 0;
}

int confmgr_check_file(const char* path, std::string* why)
{
    struct stat st;
    char text[600];
    if (lstat(path, &st) != 0) {
        if (why)
            *why = std::string(path) + ": " + std::strerror(errno);
        return -1;
    }
    if (st.st_uid != geteuid())
        std::snprintf(text, sizeof text,
                      "%s is not a socket of this user: refused (it belongs to user %u)", path,
                      static_cast<unsigned>(st.st_uid));
    else if (!S_ISSOCK(st.st_mode))
        std::snprintf(text, sizeof text, "%s is not a socket of this user: refused (no socket)",
                      path);
    else
        return 0;
    std::fprintf(stderr, "%s\n", text);
    if (why)
        *why = text;
    return -1;
}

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
