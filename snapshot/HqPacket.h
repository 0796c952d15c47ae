#ifndef SNAPSHOT_HQPACKET_H
#define SNAPSHOT_HQPACKET_H

#include <rpc/rpc.h>

#include <cstdint>

#include "util/DListNode.h"

// The head every still record starts with: reserved word, index, count.
class IPacket : public DListNode {
public:
    // Largest encoding of one record, and so the largest data it carries.
    static const unsigned int kBufferSize = 8800;

    IPacket() = default;
    ~IPacket() override;

    virtual void xdr_free();
    // Encodes into the packet's own buffer; 0, or -1 when it does not fit.
    virtual int encode();
    // Decodes from a buffer of kBufferSize bytes; 0 or -1.
    virtual int decode(unsigned char* buf);

    static bool_t xdr_convert(XDR* xdrs, IPacket* p);

    uint32_t reserved = 0;
    uint32_t index = 0;
    uint32_t count = 0;
    unsigned char* buffer = nullptr;  // allocated on first encode
    unsigned int length = 0;          // of the last encoding

protected:
    int encode_with(xdrproc_t proc);
    int decode_with(xdrproc_t proc, unsigned char* buf);
};

// One chunk of a high-quality still on channel 1. A sender points data
// into its frame; a decode has the XDR layer allocate it, and xdr_free
// gives that back.
class HqPacket : public IPacket {
public:
    // Data bytes per packet as senders cut a frame: 342 pixels.
    static const unsigned int kChunk = 1026;

    ~HqPacket() override;

    void xdr_free() override;
    int encode() override;
    int decode(unsigned char* buf) override;

    // Codes the whole record. A decode that fails leaves no data behind.
    static bool_t xdr_convert(XDR* xdrs, HqPacket* p);
    // The same after the reserved word, which a reader of channel 1 has
    // already taken to tell a plain record from a sealed one.
    static bool_t xdr_after_reserved(XDR* xdrs, HqPacket* p);
    // Packets of a frame of n bytes cut at kChunk.
    static uint32_t packets_for(uint64_t n);
    // Makes this record packet i of a width x height still, its data
    // pointing into frame (which stays the caller's).
    void point_at(unsigned char* frame, uint32_t width, uint32_t height, uint32_t i);

    unsigned char* data = nullptr;
    u_int data_length = 0;
    uint32_t width = 0;
    uint32_t height = 0;

private:
    bool owns_data = false;
};

#endif
