// Received video packets as a pane takes them: header checks, then the
// CellB walk into a picture of the size the packets name. The input is a
// byte of settings (zoom, mirror) and then packets, each preceded by its
// length in 2 bytes, high byte first.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decode/DecodeCellB.h"
#include "decode/PictureBuffer.h"
#include "video/VideoPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int settings = data[0];
    data++;
    size--;
    PictureBuffer picture(DECODE_C24, 0, 0);
    DecodeCellB decoder(&picture);
    std::vector<unsigned char> packet;
    bool sized = false;
    while (size >= 2) {
        size_t length = (size_t(data[0]) << 8) | data[1];
        data += 2;
        size -= 2;
        if (length > size)
            length = size;
        // The decoder may read the packet in place: a copy of exactly its
        // length lets the sanitizer see any read past the end.
        packet.assign(data, data + length);
        data += length;
        size -= length;
        rtp_hdr rtp;
        cellb_hdr cellb;
        if (parse_video_packet(packet.data(), static_cast<int>(packet.size()), &rtp, &cellb) !=
            PACKET_OK)
            continue;
        if (!sized || cellb.width != decoder.get_src_width() ||
            cellb.height != decoder.get_src_height()) {
            decoder.set_size(cellb.width, cellb.height);
            DECODE_ZOOM zoom = static_cast<DECODE_ZOOM>(settings & 3);
            decoder.set_zoom(decoder.zoom_available(zoom) ? zoom : DECODE_1X);
            decoder.set_mirror((settings >> 2) & 1);
            sized = true;
        }
        decoder.decode(&cellb, packet.data() + VIDEO_PACKET_HEADERS,
                       static_cast<int>(packet.size()) - VIDEO_PACKET_HEADERS);
    }
    return 0;
}
