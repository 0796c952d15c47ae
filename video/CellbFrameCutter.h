#ifndef VIDEO_CELLBFRAMECUTTER_H
#define VIDEO_CELLBFRAMECUTTER_H

#include "video/CellbHeader.h"

// Cuts one compressed frame into packet payloads at code boundaries, each
// naming the cell it starts at, so that every packet decodes on its own.
// The codes stay the caller's and must live until the frame is cut.
class CellbFrameCutter {
public:
    // A frame of whole codes for a picture of width x height; -1 (and no
    // frame) for a size the codec cannot carry.
    int start_frame(const unsigned char* codes, int length, int width, int height);
    void clear();
    bool has_frame() const { return bits_ != nullptr; }

    // Fills hdr and the payload of the next packet, stores its length and
    // returns 1 when it was the frame's last packet, 0 otherwise. Without
    // a frame the payload is empty and it is the last. A max_payload below
    // 4 is taken as 4, the room of one cell code, so that every call makes
    // progress; payload must hold that many bytes.
    int encode_cellb_packet(unsigned long frame_number, cellb_hdr* hdr, unsigned char* payload,
                            int* length, int max_payload);

    // Cells of the longest run of whole codes that fits into *length
    // bytes, whose byte length is stored back: codes while 4 more bytes
    // fit, then the skip codes that still fit. Reads at most *length bytes.
    static int num_cells(const unsigned char* codes, int* length);

    int cell_x() const { return cell_x_; }
    int cell_y() const { return cell_y_; }
    int bytes_left() const { return bytes_left_; }

private:
    const unsigned char* bits_ = nullptr;
    int bytes_left_ = 0;
    int cell_x_ = 0;
    int cell_y_ = 0;
    int width_ = 0;
    int height_ = 0;
    // A code string as long as a cell code per cell has no skip code in
    // it (a skip would make it describe more cells than the picture), so
    // its payloads are counted, not walked.
    bool only_cells_ = false;
};

#endif
