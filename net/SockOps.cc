#include "net/SockOps.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>

#include <cerrno>

namespace sockops {

int socket_cloexec(int family, int type)
{
    return socket(family, type | SOCK_CLOEXEC, 0);
}

int set_cloexec(int fd)
{
    int flags = fcntl(fd, F_GETFD);
    if (flags < 0)
        return -1;
    return fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0 ? -1 : 0;
}

int wait_ready(int fd, short events, int ms)
{
    long long deadline = now_ms() + ms;
    for (;;) {
        pollfd p{fd, events, 0};
        long long left = deadline - now_ms();
        if (left < 0)
            left = 0;
        int r = poll(&p, 1, static_cast<int>(left));
        if (r > 0)
            return 1;
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

int local_name(int fd, sockaddr* sa, int len)
{
    socklen_t l = static_cast<socklen_t>(len);
    return getsockname(fd, sa, &l) < 0 ? -1 : 0;
}

long long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace sockops
