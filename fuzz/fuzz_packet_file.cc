// The packet files of the codec tool, read the way its decoder reads them:
// length-prefixed records, each checked and decoded as a video packet.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "decode/DecodeCellB.h"
#include "decode/PictureBuffer.h"
#include "fuzz/FuzzFile.h"
#include "tools/cellb/PacketFile.h"
#include "video/VideoPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::FILE* in = memory_stream(data, size);
    if (!in)
        return 0;
    PictureBuffer picture(DECODE_C24, 0, 0);
    DecodeCellB decoder(&picture);
    static unsigned char packet[VIDEO_MAX_PACKET];
    bool sized = false;
    for (;;) {
        // Starts out of range, so a reader that returns a record without setting the length is
        // caught by the trap below.
        int length = -1;
        PACKET_RECORD rec = read_packet_record(in, packet, VIDEO_MAX_PACKET, &length);
        if (rec == RECORD_END || rec == RECORD_CUT_SHORT)
            break;
        if (rec == RECORD_TOO_LONG)
            continue;
        // Checked here because the parser and decoder below rely on length to stay inside packet.
        if (length < 0 || length > VIDEO_MAX_PACKET)
            __builtin_trap();
        rtp_hdr rtp;
        cellb_hdr cellb;
        if (parse_video_packet(packet, length, &rtp, &cellb) != PACKET_OK)
            continue;
        // The picture starts at 0 by 0, so the first good packet sizes it. Later packets resize it
        // only when their dimensions differ, and otherwise draw over what is there.
        if (!sized || cellb.width != decoder.get_src_width() ||
            cellb.height != decoder.get_src_height()) {
            decoder.set_size(cellb.width, cellb.height);
            decoder.set_zoom(DECODE_1X);
            sized = true;
        }
        // The decoder gets the payload alone: the headers are skipped in the pointer and taken off
        // the length.
        decoder.decode(&cellb, packet + VIDEO_PACKET_HEADERS, length - VIDEO_PACKET_HEADERS);
    }
    std::fclose(in);
    return 0;
}
