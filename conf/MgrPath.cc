#include "conf/MgrPath.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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

int confmgr_check_file(const char* path)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return -1;
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
        std::fprintf(stderr, "%s is not a socket of this user: refused\n", path);
        return -1;
    }
    return 0;
}

int confmgr_check_peer(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    if (cred.uid != geteuid() && cred.uid != 0) {
        std::fprintf(stderr, "the peer on the manager socket runs as user %u: refused\n",
                     static_cast<unsigned>(cred.uid));
        return -1;
    }
    return 0;
}
