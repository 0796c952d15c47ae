// Control messages as they arrive on the manager's stream: the bytes go
// into one end of a connected socket pair and the other end reads XDR
// records through the stream's own record path, one message at a time,
// each dispatched by a conference client the way the video program's is.

#include <cstddef>
#include <cstdint>

#include "conf/Prog.h"
#include "fuzz/FuzzDispatcher.h"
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
    Prog prog(kVideoName, kFamilyVersion, 1, "lumenovid", 1);
    FuzzDispatcher client(&prog);
    client.drain(&stream, 1000);
    return 0;
}
