// Control messages as they arrive on the manager's stream: the bytes go
// into one end of a connected socket pair and the other end reads XDR
// records through the stream's own record path, one message at a time.

#include <cstddef>
#include <cstdint>

#include "conf/Msg.h"
#include "fuzz/FuzzSocket.h"
#include "net/UniStr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int fd = fuzz_socket(data, size);
    if (fd < 0)
        return 0;
    UniStr stream;
    stream.fd = fd;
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
