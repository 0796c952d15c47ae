#ifndef AUDIO_AUDIOPACKET_H
#define AUDIO_AUDIOPACKET_H

#include <cstdint>

// An audio datagram, big-endian:
//
//   byte 0      marker 0xA7 (neither a video packet nor a sealed envelope)
//   byte 1      payload type in the low four bits (1: Opus), the rest 0
//   bytes 2-3   sequence number, one more per packet sent
//   bytes 4-7   timestamp of the first sample, in 48 kHz samples
//   bytes 8-11  the sender's stream id, drawn when it starts sending
//   bytes 12-   the payload: one 20 ms Opus frame
struct audio_hdr {
    uint8_t type = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t sender = 0;
};

enum {
    AUDIO_MARKER = 0xA7,
    AUDIO_TYPE_OPUS = 1,
    AUDIO_HEADER = 12,
    // The largest Opus frame there is.
    AUDIO_MAX_PAYLOAD = 1275,
    AUDIO_MAX_PACKET = AUDIO_HEADER + AUDIO_MAX_PAYLOAD,
};

// Why a datagram was refused.
enum AUDIO_PACKET_STATUS {
    AUDIO_PACKET_OK,
    AUDIO_PACKET_SHORT,
    AUDIO_PACKET_LONG,
    AUDIO_PACKET_MARKER,
    AUDIO_PACKET_TYPE,
};

// Reads a datagram's header; the payload is the rest, never empty.
AUDIO_PACKET_STATUS parse_audio_packet(const unsigned char* data, int length, audio_hdr* hdr,
                                       const unsigned char** payload, int* payload_length);
// Header and payload into out; the packet's length, or -1 when the
// payload is empty, too long, or out has no room.
int write_audio_packet(const audio_hdr& hdr, const unsigned char* payload, int payload_length,
                       unsigned char* out, int room);
const char* audio_packet_status_text(AUDIO_PACKET_STATUS status);

#endif
