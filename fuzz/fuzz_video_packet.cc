// Received video packets as a pane takes them: header checks, then the
// CellB walk into a picture of the size the packets name. The input is a
// byte that chooses an instruction level and then packets, each preceded
// by its length in 2 bytes, high byte first. The picture is decoded twice,
// by the routine in the table (of the level LUMENOVID_SIMD chooses) and by
// the kernel the byte chooses, and the two must agree.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decode/DecodeCellB.h"
#include "decode/DecodeKernels.h"
#include "decode/PictureBuffer.h"
#include "fuzz/FuzzRecords.h"
#include "video/VideoPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int level = data[0] % 3;
    data++;
    size--;
    PictureBuffer picture(DECODE_C24, 0, 0), other(DECODE_C24, 0, 0);
    DecodeCellB decoder(&picture), check(&other);
    std::vector<unsigned char> packet, copy;
    bool sized = false;
    auto check_agrees = [&] {
        if (picture.bytes() != other.bytes())
            __builtin_trap();
    };
    while (next_record(data, size, packet)) {
        rtp_hdr rtp;
        cellb_hdr cellb;
        if (parse_video_packet(packet.data(), static_cast<int>(packet.size()), &rtp, &cellb) !=
            PACKET_OK)
            continue;
        if (!sized || cellb.width != decoder.get_src_width() ||
            cellb.height != decoder.get_src_height()) {
            if (sized)
                check_agrees();
            decoder.set_size(cellb.width, cellb.height);
            decoder.set_zoom(DECODE_1X);
            check.set_size(cellb.width, cellb.height);
            check.set_zoom(DECODE_1X);
            sized = true;
        }
        copy = packet;
        const int payload = static_cast<int>(packet.size()) - VIDEO_PACKET_HEADERS;
        decoder.decode(&cellb, packet.data() + VIDEO_PACKET_HEADERS, payload);
        DecodeKernels::decode_with(check, level, false, &cellb, copy.data() + VIDEO_PACKET_HEADERS,
                                   payload);
    }
    check_agrees();
    return 0;
}
