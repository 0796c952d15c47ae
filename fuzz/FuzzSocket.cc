/*
 * Fills one end of a socket pair with the input, closes it and returns the other, which the caller
 * must close.
 */
#include "fuzz/FuzzSocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool write_all(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int fuzz_socket(const uint8_t* data, size_t size)
{
    if (size > kMaxStreamInput)
        return -1;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return -1;
    // Nobody reads while the input is written, so the buffers must hold all of it.
    int bufsize = static_cast<int>(2 * kMaxStreamInput);
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &bufsize, sizeof bufsize);
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &bufsize, sizeof bufsize);
    // A full buffer then makes write() fail instead of blocking forever.
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    bool written = write_all(sv[0], data, size);
    close(sv[0]);
    if (!written) {
        close(sv[1]);
        return -1;
    }
    return sv[1];
}
