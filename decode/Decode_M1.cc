// The one-bit routines: each luminance's ordered-dither pattern, selected
// per pixel by the bitmask, one nibble of a byte per cell row. Only full
// size draws.

#include "decode/CellbBlocks.h"
#include "decode/DitherTables.h"

namespace {

// Per byte of a pattern (two cell rows, the upper nibble first): the rows
// in the low nibbles of two bytes, the first in bits 0-7, mirrored through
// each row's bit reversal for the _m routines.
struct SpreadRows {
    uint16_t rows[2][256];
    SpreadRows()
    {
        for (unsigned v = 0; v < 256; v++) {
            rows[0][v] = static_cast<uint16_t>((v >> 4) | (v & 15) << 8);
            unsigned m = cellb_blocks::mirror_rows(v);
            rows[1][v] = static_cast<uint16_t>((m >> 4) | (m & 15) << 8);
        }
    }
};
const SpreadRows spread_rows;

// Two neighbouring cells share their bytes, so a cell whose partner has
// not been drawn yet is held back: when the partner follows, as it does
// in a run of cells, their bytes are written whole without being read.
// Anything else drawn in between lies in other bytes, so holding a cell
// back changes nothing but when its bytes are written.
template <bool Mirror>
struct M1Cell {
    unsigned char* image;
    int width;
    int last_column;
    unsigned char* held = nullptr;
    // Byte r of the held cell's rows (bits 8r to 8r + 7), already in its
    // nibble, and the nibble of those bytes that belongs to its neighbour.
    uint32_t held_rows = 0;
    unsigned held_keep = 0;

    void operator()(int cx, int cy, unsigned mask, unsigned, unsigned yy)
    {
        const int row_bytes = (width + 7) / 8;
        const int col = Mirror ? last_column - cx : cx;
        const uint16_t* mono = DitherTables::monodither[yy];
        const unsigned pattern = (mono[0] & ~mask) | (mono[1] & mask);
        uint32_t rows = spread_rows.rows[Mirror][(pattern >> 8) & 255] |
                        static_cast<uint32_t>(spread_rows.rows[Mirror][pattern & 255]) << 16;
        // Even columns take the upper nibble.
        if (!(col & 1))
            rows <<= 4;
        unsigned char* out = image + static_cast<ptrdiff_t>(cy) * 4 * row_bytes + col / 2;
        if (out == held) {
            rows |= held_rows;
            for (int r = 0; r < 4; r++)
                out[r * row_bytes] = static_cast<unsigned char>(rows >> (8 * r));
            held = nullptr;
            return;
        }
        flush();
        held = out;
        held_rows = rows;
        held_keep = col & 1 ? 0xf0 : 0x0f;
    }

    // The held cell alone, its neighbour's nibble kept as it was.
    void flush()
    {
        if (!held)
            return;
        const int row_bytes = (width + 7) / 8;
        for (int r = 0; r < 4; r++) {
            unsigned char* o = held + r * row_bytes;
            *o = static_cast<unsigned char>((*o & held_keep) | ((held_rows >> (8 * r)) & 255));
        }
        held = nullptr;
    }
};

}  // namespace

void DecodeCellB::decode_packet_1X_M1(cellb_hdr* h, unsigned char* p, int n)
{
    M1Cell<false> draw{nullptr, 0, 0};
    run(h, p, n, draw);
    draw.flush();
}

void DecodeCellB::decode_packet_1X_M1_m(cellb_hdr* h, unsigned char* p, int n)
{
    M1Cell<true> draw{nullptr, 0, 0};
    run(h, p, n, draw);
    draw.flush();
}

// Never in the routine table: one-bit displays show full size only.
void DecodeCellB::decode_packet_QX_M1(cellb_hdr*, unsigned char*, int) {}
void DecodeCellB::decode_packet_QX_M1_m(cellb_hdr*, unsigned char*, int) {}
void DecodeCellB::decode_packet_HX_M1(cellb_hdr*, unsigned char*, int) {}
void DecodeCellB::decode_packet_HX_M1_m(cellb_hdr*, unsigned char*, int) {}
void DecodeCellB::decode_packet_2X_M1(cellb_hdr*, unsigned char*, int) {}
void DecodeCellB::decode_packet_2X_M1_m(cellb_hdr*, unsigned char*, int) {}
