/*
 * Hands out a CellB code string as packet payloads that end between codes. start_frame borrows the
 * codes, and each encode_cellb_packet call copies the next stretch and, while more remains, moves
 * the read position and the cell position together. The header is filled before that move, so it
 * names the first cell of its own payload.
 */
#include "video/CellbFrameCutter.h"

#include <cstring>

int CellbFrameCutter::start_frame(const unsigned char* codes, int length, int width, int height)
{
    clear();
    if (!codes || length < 0 || !cellb_size_ok(width, height))
        return -1;
    bits_ = codes;
    bytes_left_ = length;
    width_ = width;
    height_ = height;
    only_cells_ = length == 4 * (width / 4) * (height / 4);
    return 0;
}

void CellbFrameCutter::clear()
{
    bits_ = nullptr;
    only_cells_ = false;
    bytes_left_ = 0;
    cell_x_ = cell_y_ = 0;
}

int CellbFrameCutter::num_cells(const unsigned char* codes, int* length)
{
    int max = *length;
    int taken = 0;
    int cells = 0;
    if (max < 4) {
        *length = 0;
        return 0;
    }
    do {
        if (codes[taken] < 128) {
            // A cell code cut short by the end of the codes is not taken.
            if (taken + 4 > max)
                break;
            taken += 4;
            cells++;
        } else {
            // Skip codes run from 128 for one cell to 255 for 128 cells.
            cells += codes[taken] - 127;
            taken++;
        }
    } while (taken + 4 <= max);
    // Fewer than 4 bytes are left, but one-byte skip codes may still fit. Given 10 bytes with two
    // cell codes, then 130 and 5, the loop above stops at 8 and this one takes 130 for 3 cells: 5
    // cells in 9 bytes.
    while (taken < max && codes[taken] >= 128) {
        cells += codes[taken] - 127;
        taken++;
    }
    *length = taken;
    return cells;
}

int CellbFrameCutter::encode_cellb_packet(unsigned long frame_number, cellb_hdr* hdr,
                                          unsigned char* payload, int* length, int max_payload)
{
    hdr->frame_number = static_cast<uint32_t>(frame_number);
    hdr->x = static_cast<uint16_t>(cell_x_ * 4);
    hdr->y = static_cast<uint16_t>(cell_y_ * 4);
    hdr->width = static_cast<uint16_t>(width_);
    hdr->height = static_cast<uint16_t>(height_);
    if (!bits_ || bytes_left_ == 0) {
        *length = 0;
        return 1;
    }
    if (max_payload < 4)
        max_payload = 4;
    if (bytes_left_ <= max_payload) {
        std::memcpy(payload, bits_, bytes_left_);
        *length = bytes_left_;
        bits_ += bytes_left_;
        bytes_left_ = 0;
        return 1;
    }
    int n = max_payload & ~3;
    int cells = n / 4;
    if (!only_cells_) {
        n = max_payload;
        cells = num_cells(bits_, &n);
    }
    int per_row = width_ / 4;
    // Whole rows are carried out of cell_x_. At 352 pixels a row has 88 cells, so 250 cells from
    // the origin lead to column 74 of row 2, and the next header says x 296, y 8.
    cell_x_ += cells;
    cell_y_ += cell_x_ / per_row;
    cell_x_ %= per_row;
    std::memcpy(payload, bits_, n);
    *length = n;
    bits_ += n;
    bytes_left_ -= n;
    return 0;
}
