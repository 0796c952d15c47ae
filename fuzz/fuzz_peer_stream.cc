// What another participant sends on a data stream, read the way the
// conference client reads it: whole records only, never waiting inside
// one, each decoded from memory. Records are decoded as attribute lists
// and as still packets, the two kinds the channels carry.

#include <rpc/rpc.h>

#include <cstddef>
#include <cstdint>

#include "conf/Attribute.h"
#include "fuzz/FuzzSocket.h"
#include "net/Tcp.h"

namespace {

// A still packet as it travels on channel 1, with the receiver's bound
// on its data.
struct Still {
    u_int f[5];
    u_int len;
    char* data;
};

bool_t xdr_still(XDR* x, Still* p)
{
    for (u_int& v : p->f)
        if (!xdr_u_int(x, &v))
            return FALSE;
    return xdr_bytes(x, &p->data, &p->len, 8800);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool as_still = data[0] & 1;
    int fd = fuzz_socket(data + 1, size - 1);
    if (fd < 0)
        return 0;
    Tcp stream;
    stream.fd = fd;
    stream.connected = 1;
    stream.s_whole = 1;
    // Small enough that the cap is reached within one input.
    stream.s_maxrec = 16 * 1024;
    for (int i = 0; i < 1000; i++) {
        int r;
        if (as_still) {
            Still s{};
            r = stream.recv(reinterpret_cast<xdrproc_t>(xdr_still), &s);
            xdr_free(reinterpret_cast<xdrproc_t>(xdr_still), reinterpret_cast<char*>(&s));
        } else {
            Attribute a{};
            r = stream.recv(reinterpret_cast<xdrproc_t>(xdr_Attribute), &a);
            if (r >= 0)
                av_find(&a, AT_TEXT, nullptr);
            xdr_free(reinterpret_cast<xdrproc_t>(xdr_Attribute), reinterpret_cast<char*>(&a));
        }
        // All input is there and the end follows: nothing more will come.
        if (r < 0)
            break;
    }
    return 0;
}
