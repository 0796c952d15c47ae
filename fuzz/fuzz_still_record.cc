// Channel-1 records as a protected sender's receiver takes them: each is
// read as a still record, a sealed one opened under a fixed key and its
// counter checked, and what opens decoded as one still packet. The input
// is a run of records, each preceded by its length in 2 bytes, high byte
// first. Nothing forged or plain may be taken, every record is taken or
// counted, and what opens fits where it was opened.

#include <rpc/rpc.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzRecords.h"
#include "snapshot/HqPacket.h"
#include "snapshot/StillRecord.h"
#include "video/StillOpener.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    unsigned char key[MEDIA_KEY_BYTES];
    for (int i = 0; i < MEDIA_KEY_BYTES; i++)
        key[i] = static_cast<unsigned char>(i);
    StillOpener opener;
    opener.expect_protection();
    if (!opener.set_key(key))
        __builtin_trap();
    std::vector<unsigned char> bytes;
    while (next_record(data, size, bytes)) {
        size_t length = bytes.size();
        StillRecord r;
        XDR x;
        xdrmem_create(&x, reinterpret_cast<char*>(bytes.data()), static_cast<u_int>(length),
                      XDR_DECODE);
        bool read = StillRecord::xdr_convert(&x, &r);
        xdr_destroy(&x);
        if (!read) {
            r.packet.xdr_free();
            continue;
        }
        if (r.length > STILL_MAX_SEALED)
            __builtin_trap();
        uint32_t before = opener.forged + opener.replayed + opener.plain;
        if (!r.sealed) {
            if (opener.take_plain())
                __builtin_trap();
            r.packet.xdr_free();
            continue;
        }
        unsigned char opened[STILL_MAX_SEALED];
        int n = -1;
        STILL_OPEN how =
            opener.open(r.counter, r.bytes, static_cast<int>(r.length), opened, sizeof opened, &n);
        bool taken = how == STILL_OPENED || how == STILL_GAP;
        if (taken == (opener.forged + opener.replayed + opener.plain != before))
            __builtin_trap();
        if (taken && (n < 1 || n != static_cast<int>(r.length) - STILL_TAG))
            __builtin_trap();
        if (taken) {
            HqPacket p;
            if (StillRecord::decode_opened(opened, n, &p) && p.data_length > IPacket::kBufferSize)
                __builtin_trap();
        }
    }
    return 0;
}
