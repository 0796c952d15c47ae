/*
 * Writes and reads datagrams as length-prefixed records on a stdio stream, one per call.
 */
#include "tools/cellb/PacketFile.h"

int write_packet_record(std::FILE* out, const unsigned char* packet, int length)
{
    // The largest length two bytes can hold. A length of 300 is written as 1, 44 and read back as
    // 1 << 8 | 44.
    if (length < 0 || length > 0xffff)
        return -1;
    unsigned char prefix[2] = {static_cast<unsigned char>(length >> 8),
                               static_cast<unsigned char>(length)};
    if (std::fwrite(prefix, 1, 2, out) != 2 ||
        std::fwrite(packet, 1, static_cast<size_t>(length), out) != static_cast<size_t>(length))
        return -1;
    return 0;
}

PACKET_RECORD read_packet_record(std::FILE* in, unsigned char* buffer, int capacity, int* length)
{
    unsigned char prefix[2];
    size_t got = std::fread(prefix, 1, 2, in);
    if (got == 0)
        return RECORD_END;
    if (got == 1)
        return RECORD_CUT_SHORT;
    *length = prefix[0] << 8 | prefix[1];
    // The oversized record is read away byte by byte, so the stream stands at the next prefix and
    // the caller can go on.
    if (*length > capacity) {
        for (int i = 0; i < *length; i++)
            if (std::fgetc(in) == EOF)
                return RECORD_CUT_SHORT;
        return RECORD_TOO_LONG;
    }
    if (std::fread(buffer, 1, static_cast<size_t>(*length), in) != static_cast<size_t>(*length))
        return RECORD_CUT_SHORT;
    return RECORD_OK;
}
