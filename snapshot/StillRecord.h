#ifndef SNAPSHOT_STILLRECORD_H
#define SNAPSHOT_STILLRECORD_H

#include <rpc/rpc.h>

#include <cstdint>

#include "snapshot/HqPacket.h"
#include "video/StillEnvelope.h"

// One record of channel 1 as it is read: a plain still packet, or the
// sealed form of one (video/StillEnvelope.h). Nothing is allocated for a
// sealed record; its bytes are bounded by STILL_MAX_SEALED.
class StillRecord {
public:
    static bool_t xdr_convert(XDR* xdrs, StillRecord* r);
    // The plain record that opened from a sealed one, whole: false, with
    // nothing left in out, when the bytes are not exactly one record.
    static bool decode_opened(const unsigned char* bytes, int length, HqPacket* out);

    bool sealed = false;
    HqPacket packet;  // a plain record's, data from the XDR layer
    uint64_t counter = 0;
    u_int length = 0;
    unsigned char bytes[STILL_MAX_SEALED];
};

#endif
