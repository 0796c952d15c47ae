/*
 * Wraps the socket, descriptor and clock calls so that interruptions and time limits are dealt
 * with in one place. connect_within rests on wait_ready, which measures its time with now_ms.
 * Failures come back as -1, with the reason in errno.
 */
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
    // Fixed once, so an interruption does not restart the wait: with ms 5000 and a signal after
    // 3000, the next poll gets 2000.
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

int connect_within(int fd, const sockaddr* sa, int len, int ms)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return -1;
    int r = connect(fd, sa, static_cast<socklen_t>(len));
    int err = r == 0 ? 0 : errno;
    // An interrupted connect goes on in the background, so it is awaited like one in progress and
    // not issued again.
    if (r < 0 && (errno == EINPROGRESS || errno == EINTR)) {
        // Writable says only that the attempt has ended; SO_ERROR tells whether it succeeded.
        int w = wait_ready(fd, POLLOUT, ms);
        socklen_t l = sizeof err;
        if (w == 0)
            err = ETIMEDOUT;
        else if (w < 0)
            err = errno;
        else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &l) < 0)
            err = errno;
    }
    if (fcntl(fd, F_SETFL, flags) < 0 && err == 0)
        err = errno;
    if (err == 0)
        return 0;
    errno = err;
    return -1;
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
