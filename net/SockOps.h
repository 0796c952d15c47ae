#ifndef NET_SOCKOPS_H
#define NET_SOCKOPS_H

#include <sys/socket.h>

// The system calls the transports share, wrapped once.
namespace sockops {

// A new socket of the family and type, close-on-exec from the start; -1
// on failure with errno set.
int socket_cloexec(int family, int type);
// Marks a descriptor handed in by a caller close-on-exec; 0 or -1.
int set_cloexec(int fd);
// Waits until fd is ready for events (POLLIN, POLLOUT) or ms pass; 1 when
// ready, 0 on time-out, -1 on failure. Interrupted waits go on with the
// time that is left.
int wait_ready(int fd, short events, int ms);
// Connects fd to sa without waiting past ms for the peer: a host that
// drops the request would otherwise hold the caller for the system's
// whole round of retries. 0 once connected, -1 with errno set (ETIMEDOUT
// when ms passed); fd keeps its own blocking mode either way.
int connect_within(int fd, const sockaddr* sa, int len, int ms);
// getsockname into a raw buffer of len bytes; 0 or -1.
int local_name(int fd, sockaddr* sa, int len);
// Milliseconds of a monotonic clock.
long long now_ms();

}  // namespace sockops

#endif
