#ifndef VIDEO_VIDEOPACKET_H
#define VIDEO_VIDEOPACKET_H

#include <cstdint>

#include "video/CellbHeader.h"

// The packet header of a video packet (bytes 0-7), in host order.
struct rtp_hdr {
    uint8_t version;       // always 1
    uint8_t channel;       // always 0
    uint8_t option;        // always 0; receivers drop packets with it set
    uint8_t end_of_frame;  // 1 on the last packet of a frame
    uint8_t format;        // always 32, CellB
    uint16_t sequence;
    uint32_t timestamp;
};

enum {
    VIDEO_VERSION = 1,
    VIDEO_FORMAT_CELLB = 32,
    VIDEO_HDR_SIZE = 8,
    CELLB_HDR_SIZE = 12,
    VIDEO_PACKET_HEADERS = VIDEO_HDR_SIZE + CELLB_HDR_SIZE,
    VIDEO_DEFAULT_PACKET = 1458,
    VIDEO_MAX_PACKET = 8192,
    // The smallest packet that still holds one cell code.
    VIDEO_MIN_PACKET = VIDEO_PACKET_HEADERS + 4
};

// Why a received packet was refused.
enum VIDEO_PACKET_STATUS {
    PACKET_OK,
    PACKET_SHORT,
    PACKET_VERSION,
    PACKET_OPTION,
    PACKET_FORMAT,
    PACKET_SIZE,
    PACKET_POSITION
};

// Field by field in network byte order; out and in hold 8 or 12 bytes.
void put_rtp_hdr(const rtp_hdr& h, unsigned char* out);
void get_rtp_hdr(const unsigned char* in, rtp_hdr* h);
void put_cellb_hdr(const cellb_hdr& h, unsigned char* out);
void get_cellb_hdr(const unsigned char* in, cellb_hdr* h);

// Reads both headers of a received packet and says whether a receiver
// may decode it: long enough for the headers, version 1, option clear,
// CellB, a picture size the codec carries, and a first cell inside it.
// The payload is the rest: length - VIDEO_PACKET_HEADERS bytes.
VIDEO_PACKET_STATUS parse_video_packet(const unsigned char* packet, int length, rtp_hdr* rtp,
                                       cellb_hdr* cellb);
const char* video_packet_status_text(VIDEO_PACKET_STATUS status);

#endif
