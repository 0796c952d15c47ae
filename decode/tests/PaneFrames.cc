/*
 * Turns a picture of one colour into packets through the encoder and cutter, renumbers packets in
 * place, and sorts shown pixels into coarse colours that tests can compare.
 */
#include "decode/tests/PaneFrames.h"

#include <cstddef>

#include "video/CellbEncoder.h"
#include "video/CellbFrameCutter.h"
#include "video/VideoPacket.h"

namespace pane_frames {

std::vector<Packet> flat_frame(int w, int h, unsigned char y, unsigned char u, unsigned char v,
                               uint32_t frame, int max_payload, bool mark_end)
{
    std::vector<unsigned char> yuv(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < yuv.size(); i += 3) {
        yuv[i] = y;
        yuv[i + 1] = u;
        yuv[i + 2] = v;
    }
    CellbEncoder enc;
    enc.set_size(w, h);
    int len = enc.encode(yuv.data());
    CellbFrameCutter cut;
    cut.start_frame(enc.codes(), len, w, h);
    std::vector<Packet> out;
    for (int last = 0; !last;) {
        Packet p(VIDEO_PACKET_HEADERS + max_payload);
        cellb_hdr ch;
        int n = 0;
        last =
            cut.encode_cellb_packet(frame, &ch, p.data() + VIDEO_PACKET_HEADERS, &n, max_payload);
        // The sequence number is the packet's place in its picture, so it starts at 0 again with
        // every call.
        rtp_hdr rh = {
            1, 0, 0, static_cast<uint8_t>(last && mark_end), 32, static_cast<uint16_t>(out.size()),
            0};
        put_rtp_hdr(rh, p.data());
        put_cellb_hdr(ch, p.data() + VIDEO_HDR_SIZE);
        // The buffer had room for max_payload bytes; only the n bytes the cutter reported are
        // kept.
        p.resize(VIDEO_PACKET_HEADERS + n);
        out.push_back(p);
    }
    return out;
}

// The frame number sits in bytes 8 to 11, high byte first: 258 becomes 0, 0, 1, 2.
void set_frame_number(Packet& p, uint32_t frame)
{
    p[8] = static_cast<unsigned char>(frame >> 24);
    p[9] = static_cast<unsigned char>(frame >> 16);
    p[10] = static_cast<unsigned char>(frame >> 8);
    p[11] = static_cast<unsigned char>(frame);
}

// Green matters only for black: (200, 180, 0) still counts as reddish.
Seen seen(int r, int g, int b)
{
    if (r < 16 && g < 16 && b < 16)
        return kBlack;
    if (r > 150 && b < 100)
        return kReddish;
    if (b > 150 && r < 100)
        return kBluish;
    return kOther;
}

}  // namespace pane_frames
