// Control messages as they arrive on the manager's stream: the bytes go
// into one end of a connected socket pair and the other end reads XDR
// records through the stream's own record path, one message at a time.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "conf/Msg.h"
#include "net/UniStr.h"

namespace {

// Bounded by the socket buffer: longer inputs say nothing more.
const size_t kMaxInput = 64 * 1024;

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return 0;
    int bufsize = static_cast<int>(2 * kMaxInput);
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &bufsize, sizeof bufsize);
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &bufsize, sizeof bufsize);
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    bool written = write_all(sv[0], data, size);
    close(sv[0]);
    if (!written) {
        close(sv[1]);
        return 0;
    }
    UniStr stream;
    stream.fd = sv[1];
    stream.connected = 1;
    // Everything is already there: a record cut short ends at once.
    stream.s_timeout_ms = 0;
    Msg msg;
    for (int i = 0; i < 1000 && msg.recv(&stream) == 0; i++) {
        msg.find(AT_MSGTYPE, nullptr);
        msg.find(AT_USERID, nullptr);
        Msg copy(&msg);
    }
    return 0;
}
