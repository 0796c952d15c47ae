/*
 * Converts between audio datagrams and their header fields, byte by byte so that the host's byte
 * order does not matter. Parsing checks length, marker and type before reading fields; writing
 * checks sizes before touching the output.
 */
#include "audio/AudioPacket.h"

#include <cstring>

AUDIO_PACKET_STATUS parse_audio_packet(const unsigned char* data, int length, audio_hdr* hdr,
                                       const unsigned char** payload, int* payload_length)
{
    // A bare header is refused as well: 12 bytes are short, 13 carry a payload of one.
    if (!data || length <= AUDIO_HEADER)
        return AUDIO_PACKET_SHORT;
    if (length > AUDIO_MAX_PACKET)
        return AUDIO_PACKET_LONG;
    if (data[0] != AUDIO_MARKER)
        return AUDIO_PACKET_MARKER;
    if (data[1] != AUDIO_TYPE_OPUS)
        return AUDIO_PACKET_TYPE;
    // The outputs are written after every check has passed, so a refused datagram leaves them as
    // they were.
    audio_hdr h;
    h.type = data[1];
    h.sequence = static_cast<uint16_t>(data[2] << 8 | data[3]);
    // Without the casts a byte of 0x80 or more, promoted to int, would be shifted into the sign
    // bit.
    h.timestamp = static_cast<uint32_t>(data[4]) << 24 | static_cast<uint32_t>(data[5]) << 16 |
                  static_cast<uint32_t>(data[6]) << 8 | data[7];
    h.sender = static_cast<uint32_t>(data[8]) << 24 | static_cast<uint32_t>(data[9]) << 16 |
               static_cast<uint32_t>(data[10]) << 8 | data[11];
    if (hdr)
        *hdr = h;
    // This points into data, so it lasts no longer than the caller's buffer.
    if (payload)
        *payload = data + AUDIO_HEADER;
    if (payload_length)
        *payload_length = length - AUDIO_HEADER;
    return AUDIO_PACKET_OK;
}

int write_audio_packet(const audio_hdr& hdr, const unsigned char* payload, int payload_length,
                       unsigned char* out, int room)
{
    if (!payload || payload_length < 1 || payload_length > AUDIO_MAX_PAYLOAD ||
        room < AUDIO_HEADER + payload_length)
        return -1;
    out[0] = AUDIO_MARKER;
    out[1] = AUDIO_TYPE_OPUS;
    out[2] = static_cast<unsigned char>(hdr.sequence >> 8);
    out[3] = static_cast<unsigned char>(hdr.sequence);
    // The shift runs 24, 16, 8, 0, putting the highest byte first in both fields.
    for (int i = 0; i < 4; i++) {
        out[4 + i] = static_cast<unsigned char>(hdr.timestamp >> (24 - 8 * i));
        out[8 + i] = static_cast<unsigned char>(hdr.sender >> (24 - 8 * i));
    }
    std::memcpy(out + AUDIO_HEADER, payload, static_cast<size_t>(payload_length));
    return AUDIO_HEADER + payload_length;
}

const char* audio_packet_status_text(AUDIO_PACKET_STATUS status)
{
    switch (status) {
    case AUDIO_PACKET_OK:
        return "ok";
    case AUDIO_PACKET_SHORT:
        return "short";
    case AUDIO_PACKET_LONG:
        return "too long";
    case AUDIO_PACKET_MARKER:
        return "not an audio packet";
    case AUDIO_PACKET_TYPE:
        return "unknown payload type";
    }
    return "?";
}
