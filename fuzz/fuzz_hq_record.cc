// High-quality still records as a sender's channel-1 stream carries them:
// decoded one after the other, each handed to one sender's reassembly and
// freed, as the receiving window does.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "snapshot/HqPacket.h"
#include "snapshot/HqReassembly.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> buf(data, data + size);
    XDR x;
    xdrmem_create(&x, buf.data(), static_cast<u_int>(buf.size()), XDR_DECODE);
    // Without a window a complete frame is freed at once.
    HqReassembly reassembly(nullptr, nullptr);
    HqPacket p;
    // A record is at least 24 bytes, so this ends.
    while (HqPacket::xdr_convert(&x, &p)) {
        reassembly.add(&p);
        p.xdr_free();
    }
    // A still left unfinished is given up once its sender falls silent.
    reassembly.expire(HqReassembly::now_ms() + HqReassembly::kStallMs);
    xdr_destroy(&x);
    return 0;
}
