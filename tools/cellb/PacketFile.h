#ifndef TOOLS_CELLB_PACKETFILE_H
#define TOOLS_CELLB_PACKETFILE_H

#include <cstdio>

// A file of datagrams as they would be sent: each one preceded by its
// length, 2 bytes in network byte order.
enum PACKET_RECORD {
    RECORD_OK,
    RECORD_END,       // no more records
    RECORD_TOO_LONG,  // longer than a datagram; skipped
    RECORD_CUT_SHORT  // the file ends inside the record
};

int write_packet_record(std::FILE* out, const unsigned char* packet, int length);
// Reads the next record into buffer (capacity bytes); *length gets its
// length, also for one that was too long and skipped.
PACKET_RECORD read_packet_record(std::FILE* in, unsigned char* buffer, int capacity, int* length);

#endif
