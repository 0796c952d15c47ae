/*
 * Writes and reads the two headers of a video packet byte by byte, so that neither struct padding
 * nor the host's byte order reaches the wire. The parser reads both headers first, then judges
 * them and gives the first reason for refusal it meets.
 */
#include "video/VideoPacket.h"

namespace {

void put16(unsigned char* p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

void put32(unsigned char* p, uint32_t v)
{
    put16(p, v >> 16);
    put16(p + 2, v & 0xffff);
}

uint16_t get16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t get32(const unsigned char* p)
{
    return static_cast<uint32_t>(get16(p)) << 16 | get16(p + 2);
}

}  // namespace

void put_rtp_hdr(const rtp_hdr& h, unsigned char* out)
{
    // The masks keep an oversized field out of its neighbour's bits; version 1 with channel 0
    // gives 0x40.
    out[0] = static_cast<unsigned char>((h.version & 3) << 6 | (h.channel & 0x3f));
    // The last packet of a CellB frame, format 32 with the option clear, gives 0x60.
    out[1] = static_cast<unsigned char>((h.option & 1) << 7 | (h.end_of_frame & 1) << 6 |
                                        (h.format & 0x3f));
    put16(out + 2, h.sequence);
    put32(out + 4, h.timestamp);
}

void get_rtp_hdr(const unsigned char* in, rtp_hdr* h)
{
    h->version = in[0] >> 6;
    h->channel = in[0] & 0x3f;
    h->option = in[1] >> 7;
    h->end_of_frame = (in[1] >> 6) & 1;
    h->format = in[1] & 0x3f;
    h->sequence = get16(in + 2);
    h->timestamp = get32(in + 4);
}

void put_cellb_hdr(const cellb_hdr& h, unsigned char* out)
{
    put32(out, h.frame_number);
    put16(out + 4, h.x);
    put16(out + 6, h.y);
    put16(out + 8, h.width);
    put16(out + 10, h.height);
}

void get_cellb_hdr(const unsigned char* in, cellb_hdr* h)
{
    h->frame_number = get32(in);
    h->x = get16(in + 4);
    h->y = get16(in + 6);
    h->width = get16(in + 8);
    h->height = get16(in + 10);
}

VIDEO_PACKET_STATUS parse_video_packet(const unsigned char* packet, int length, rtp_hdr* rtp,
                                       cellb_hdr* cellb)
{
    // On this status rtp and cellb are left unwritten; after any other status both are filled in,
    // even for a refused packet.
    if (!packet || length < VIDEO_PACKET_HEADERS)
        return PACKET_SHORT;
    get_rtp_hdr(packet, rtp);
    get_cellb_hdr(packet + VIDEO_HDR_SIZE, cellb);
    if (rtp->version != VIDEO_VERSION)
        return PACKET_VERSION;
    if (rtp->option)
        return PACKET_OPTION;
    if (rtp->format != VIDEO_FORMAT_CELLB)
        return PACKET_FORMAT;
    if (!cellb_size_ok(cellb->width, cellb->height))
        return PACKET_SIZE;
    // Positions count from 0, so x equal to the width is already outside.
    if (cellb->x >= cellb->width || cellb->y >= cellb->height)
        return PACKET_POSITION;
    return PACKET_OK;
}

const char* video_packet_status_text(VIDEO_PACKET_STATUS status)
{
    // Indexed by the status value, so the order must follow VIDEO_PACKET_STATUS.
    static const char* const texts[] = {
        "accepted",
        "shorter than its headers",
        "not version 1",
        "option bit set",
        "not CellB",
        "picture size not carried by CellB",
        "first cell outside the picture",
    };
    // A negative value becomes a large unsigned one and ends as "unknown".
    unsigned i = static_cast<unsigned>(status);
    return i < sizeof texts / sizeof texts[0] ? texts[i] : "unknown";
}
