// The one-bit routines: each luminance's ordered-dither pattern, selected
// per pixel by the bitmask, one nibble of a byte per cell row. Only full
// size draws.

#include "decode/CellbBlocks.h"
#include "decode/DitherTables.h"

namespace {

// mirror_rows for the two rows in one byte of a pattern.
struct MirrorBytes {
    unsigned char rows[256];
    MirrorBytes()
    {
        for (unsigned v = 0; v < 256; v++)
            rows[v] = static_cast<unsigned char>(cellb_blocks::mirror_rows(v));
    }
};
const MirrorBytes mirror_bytes;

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
    unsigned held_pattern = 0;
    int held_shift = 0;

    void operator()(int cx, int cy, unsigned mask, unsigned, unsigned yy)
    {
        const int row_bytes = (width + 7) / 8;
        const int col = Mirror ? last_column - cx : cx;
        const uint16_t* mono = DitherTables::monodither[yy];
        unsigned pattern = (mono[0] & ~mask) | (mono[1] & mask);
        if (Mirror)
            pattern = static_cast<unsigned>(mirror_bytes.rows[pattern >> 8]) << 8 |
                      mirror_bytes.rows[pattern & 255];
        unsigned char* out = image + static_cast<ptrdiff_t>(cy) * 4 * row_bytes + col / 2;
        const int shift = col & 1 ? 0 : 4;
        if (out == held) {
            for (int r = 0; r < 4; r++)
                out[r * row_bytes] =
                    static_cast<unsigned char>(cellb_blocks::nibble(held_pattern, r) << held_shift |
                                               cellb_blocks::nibble(pattern, r) << shift);
            held = nullptr;
            return;
        }
        flush();
        held = out;
        held_pattern = pattern;
        held_shift = shift;
    }

    // The held cell alone, its neighbour's nibble kept as it was.
    void flush()
    {
        if (!held)
            return;
        const int row_bytes = (width + 7) / 8;
        const unsigned keep = held_shift ? 0x0f : 0xf0;
        for (int r = 0; r < 4; r++) {
            unsigned char* o = held + r * row_bytes;
            *o = static_cast<unsigned char>((*o & keep) |
                                            cellb_blocks::nibble(held_pattern, r) << held_shift);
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
