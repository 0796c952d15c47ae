#ifndef DECODE_TESTS_PANEFRAMES_H
#define DECODE_TESTS_PANEFRAMES_H

#include <cstdint>
#include <vector>

// What the pane tests send: whole flat pictures as a sender cuts them, in
// colours told apart by their strongest channel.
namespace pane_frames {

using Packet = std::vector<unsigned char>;

// The packets of one flat picture of the given Y, U, V; payloads of at
// most max_payload bytes, the last one marked as the end of the frame
// unless mark_end is false.
std::vector<Packet> flat_frame(int w, int h, unsigned char y, unsigned char u, unsigned char v,
                               uint32_t frame, int max_payload = 1438, bool mark_end = true);

// The same picture with its frame number set to frame.
void set_frame_number(Packet& p, uint32_t frame);

const unsigned char kRed[3] = {81, 90, 240};
const unsigned char kBlue[3] = {41, 240, 110};

enum Seen { kBlack, kReddish, kBluish, kOther };

Seen seen(int r, int g, int b);

}  // namespace pane_frames

#endif
