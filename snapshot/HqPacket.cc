/*
 * Turns still records into XDR bytes and back, with one conversion routine per class serving both
 * directions according to x_op. encode and decode pass that routine to encode_with or decode_with,
 * which run it over a memory stream. For sending, point_at aims data into the caller's frame
 * before encode; after a decode, data is memory the packet must free. owns_data tells the two
 * cases apart.
 */
#include "snapshot/HqPacket.h"

#include <cstdlib>

IPacket::~IPacket()
{
    std::free(buffer);
}

void IPacket::xdr_free() {}

bool_t IPacket::xdr_convert(XDR* xdrs, IPacket* p)
{
    return xdr_u_int(xdrs, &p->reserved) && xdr_u_int(xdrs, &p->index) &&
           xdr_u_int(xdrs, &p->count);
}

int IPacket::encode_with(xdrproc_t proc)
{
    if (!buffer)
        buffer = static_cast<unsigned char*>(std::malloc(kBufferSize));
    if (!buffer)
        return -1;
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(buffer), kBufferSize, XDR_ENCODE);
    bool_t ok = proc(&x, this);
    // The stream position is the encoded size. For an HqPacket, a full 1026-byte chunk pads to
    // 1028 and adds six 4-byte words, giving 1052.
    length = ok ? xdr_getpos(&x) : 0;
    xdr_destroy(&x);
    return ok ? 0 : -1;
}

int IPacket::decode_with(xdrproc_t proc, unsigned char* buf)
{
    if (!buf)
        return -1;
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(buf), kBufferSize, XDR_DECODE);
    bool_t ok = proc(&x, this);
    xdr_destroy(&x);
    return ok ? 0 : -1;
}

int IPacket::encode()
{
    return encode_with(reinterpret_cast<xdrproc_t>(IPacket::xdr_convert));
}

int IPacket::decode(unsigned char* buf)
{
    return decode_with(reinterpret_cast<xdrproc_t>(IPacket::xdr_convert), buf);
}

HqPacket::~HqPacket()
{
    HqPacket::xdr_free();
}

void HqPacket::xdr_free()
{
    if (owns_data)
        std::free(data);
    // With the flag cleared a repeated call frees nothing; a full decode comes here from both
    // xdr_convert and xdr_after_reserved.
    owns_data = false;
    data = nullptr;
    data_length = 0;
}

bool_t HqPacket::xdr_convert(XDR* xdrs, HqPacket* p)
{
    if (xdrs->x_op == XDR_FREE) {
        p->xdr_free();
        return TRUE;
    }
    if (xdrs->x_op == XDR_DECODE)
        p->xdr_free();
    if (!xdr_u_int(xdrs, &p->reserved))
        return FALSE;
    return xdr_after_reserved(xdrs, p);
}

bool_t HqPacket::xdr_after_reserved(XDR* xdrs, HqPacket* p)
{
    if (xdrs->x_op == XDR_DECODE) {
        // Data left from an earlier decode is ours to free; a sender's
        // pointer into its frame must not be written through.
        p->xdr_free();
    }
    if (xdrs->x_op == XDR_FREE) {
        p->xdr_free();
        return TRUE;
    }
    char* bytes = reinterpret_cast<char*>(p->data);
    bool_t ok = xdr_u_int(xdrs, &p->index) && xdr_u_int(xdrs, &p->count) &&
                xdr_u_int(xdrs, &p->width) && xdr_u_int(xdrs, &p->height) &&
                xdr_bytes(xdrs, &bytes, &p->data_length, kBufferSize);
    if (xdrs->x_op == XDR_DECODE) {
        p->data = reinterpret_cast<unsigned char*>(bytes);
        // Ownership is noted before ok is tested, so a buffer allocated by an xdr_bytes that then
        // ran out of input is still freed.
        p->owns_data = bytes != nullptr;
        if (!ok)
            p->xdr_free();
    }
    return ok;
}

int HqPacket::encode()
{
    return encode_with(reinterpret_cast<xdrproc_t>(HqPacket::xdr_convert));
}

int HqPacket::decode(unsigned char* buf)
{
    return decode_with(reinterpret_cast<xdrproc_t>(HqPacket::xdr_convert), buf);
}

uint32_t HqPacket::packets_for(uint64_t n)
{
    return static_cast<uint32_t>((n + kChunk - 1) / kChunk);
}

void HqPacket::point_at(unsigned char* frame, uint32_t w, uint32_t h, uint32_t i)
{
    xdr_free();
    uint64_t n = uint64_t(w) * h * 3;
    uint64_t at = uint64_t(i) * kChunk;
    reserved = 0;
    index = i;
    count = packets_for(n);
    width = w;
    height = h;
    data = frame + at;
    // The last packet takes the remainder: 352 x 288 is 304128 bytes, so index 296, the last of
    // 297, starts at 303696 and carries 432. i must be below count, or n - at wraps.
    data_length = static_cast<u_int>(n - at < kChunk ? n - at : kChunk);
}
