/*
 * Converts a still record to and from its XDR form, with one function for encoding, decoding and
 * freeing. The first word tells the forms apart: STILL_SEAL_WORD starts a sealed record, and any
 * other value is the reserved word of a plain one, which HqPacket carries on from. decode_opened
 * reads a plain record back from opened bytes.
 */
#include "snapshot/StillRecord.h"

bool_t StillRecord::xdr_convert(XDR* xdrs, StillRecord* r)
{
    if (xdrs->x_op == XDR_FREE) {
        r->packet.xdr_free();
        return TRUE;
    }
    u_int word = r->sealed ? STILL_SEAL_WORD : r->packet.reserved;
    if (!xdr_u_int(xdrs, &word))
        return FALSE;
    if (xdrs->x_op == XDR_DECODE) {
        r->sealed = word == STILL_SEAL_WORD;
        r->length = 0;
        if (!r->sealed) {
            r->packet.reserved = word;
            return HqPacket::xdr_after_reserved(xdrs, &r->packet);
        }
    } else if (!r->sealed) {
        return HqPacket::xdr_after_reserved(xdrs, &r->packet);
    }
    // The 64-bit counter travels as two words, high half first: 0x100000002 is sent as 1, then 2.
    u_int hi = static_cast<u_int>(r->counter >> 32), lo = static_cast<u_int>(r->counter);
    if (!xdr_u_int(xdrs, &hi) || !xdr_u_int(xdrs, &lo) || !xdr_u_int(xdrs, &r->length))
        return FALSE;
    r->counter = static_cast<uint64_t>(hi) << 32 | lo;
    // Judged by what the record says, before any of it is read.
    if (r->length > STILL_MAX_SEALED) {
        r->length = 0;
        return FALSE;
    }
    return xdr_opaque(xdrs, reinterpret_cast<char*>(r->bytes), r->length);
}

bool StillRecord::decode_opened(const unsigned char* bytes, int length, HqPacket* out)
{
    if (!bytes || length < 1)
        return false;
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(const_cast<unsigned char*>(bytes)),
                  static_cast<u_int>(length), XDR_DECODE);
    // The position check refuses bytes left over after the record.
    bool ok = HqPacket::xdr_convert(&x, out) && xdr_getpos(&x) == static_cast<u_int>(length);
    xdr_destroy(&x);
    if (!ok)
        out->xdr_free();
    return ok;
}
