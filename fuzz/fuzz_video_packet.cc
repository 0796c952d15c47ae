// Received video packets as a pane takes them: header checks, then the
// CellB walk into a picture of the size the packets name. The input is a
// byte that chooses a kernel, a pixel format, a zoom and the direction
// (kernel_choice),
// and then packets, each preceded by its length in 2 bytes, high byte
// first. The picture is decoded twice, by the routine in the table (of the
// level LUMENOVID_SIMD chooses) and by the kernel the byte chooses, and
// the two must agree.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decode/DecodeCellB.h"
#include "decode/DecodeKernels.h"
#include "decode/DitherTables.h"
#include "decode/PictureBuffer.h"
#include "fuzz/FuzzRecords.h"
#include "video/VideoPacket.h"

namespace {

// The palette and one-bit formats draw through the dither tables.
bool tables_made()
{
    static const int yq[8] = {21, 51, 81, 111, 141, 171, 201, 231};
    static const int uvq[5] = {-100, -50, 0, 50, 100};
    DitherTables::init_dither(yq, 8, uvq, 5, uvq, 5);
    DitherTables::init_dither_masks();
    DitherTables::init_monodither(1.5);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool made = tables_made();
    (void)made;
    if (size < 1)
        return 0;
    KernelChoice choice = kernel_choice(data[0]);
    data++;
    size--;
    PictureBuffer picture(choice.format, 0, 0), other(choice.format, 0, 0);
    DecodeCellB decoder(&picture), check(&other);
    // One-bit pictures come at full size only.
    if (!decoder.zoom_available(choice.zoom))
        choice.zoom = DECODE_1X;
    decoder.set_mirror(choice.mirrored);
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
            decoder.set_zoom(choice.zoom);
            check.set_size(cellb.width, cellb.height);
            check.set_zoom(choice.zoom);
            sized = true;
        }
        copy = packet;
        const int payload = static_cast<int>(packet.size()) - VIDEO_PACKET_HEADERS;
        decoder.decode(&cellb, packet.data() + VIDEO_PACKET_HEADERS, payload);
        DecodeKernels::decode_with(check, choice.kernel, choice.mirrored, &cellb,
                                   copy.data() + VIDEO_PACKET_HEADERS, payload);
    }
    check_agrees();
    return 0;
}
