// The one-bit routines: each luminance's ordered-dither pattern, selected
// per pixel by the bitmask, one nibble of a byte per cell row. Only full
// size draws.

#include "decode/CellbBlocks.h"
#include "decode/DitherTables.h"

namespace {

template <bool Mirror>
struct M1Cell {
    unsigned char* image;
    int width;
    int last_column;

    void operator()(int cx, int cy, unsigned mask, unsigned, unsigned yy) const
    {
        const int row_bytes = (width + 7) / 8;
        const int col = Mirror ? last_column - cx : cx;
        const uint16_t* mono = DitherTables::monodither[yy];
        unsigned pattern = (mono[0] & ~mask) | (mono[1] & mask);
        if (Mirror)
            pattern = cellb_blocks::mirror_rows(pattern);
        unsigned char* out = image + static_cast<ptrdiff_t>(cy) * 4 * row_bytes + col / 2;
        // The neighbouring cell's nibble stays as it was.
        const unsigned keep = col & 1 ? 0xf0 : 0x0f;
        const int shift = col & 1 ? 0 : 4;
        const unsigned n0 = cellb_blocks::nibble(pattern, 0) << shift,
                       n1 = cellb_blocks::nibble(pattern, 1) << shift,
                       n2 = cellb_blocks::nibble(pattern, 2) << shift,
                       n3 = cellb_blocks::nibble(pattern, 3) << shift;
        unsigned char* o1 = out + row_bytes;
        unsigned char* o2 = o1 + row_bytes;
        unsigned char* o3 = o2 + row_bytes;
        *out = static_cast<unsigned char>((*out & keep) | n0);
        *o1 = static_cast<unsigned char>((*o1 & keep) | n1);
        *o2 = static_cast<unsigned char>((*o2 & keep) | n2);
        *o3 = static_cast<unsigned char>((*o3 & keep) | n3);
    }
};

}  // namespace

void DecodeCellB::decode_packet_1X_M1(cellb_hdr* h, unsigned char* p, int n)
{
    M1Cell<false> draw{nullptr, 0, 0};
    run(h, p, n, draw);
}

void DecodeCellB::decode_packet_1X_M1_m(cellb_hdr* h, unsigned char* p, int n)
{
    M1Cell<true> draw{nullptr, 0, 0};
    run(h, p, n, draw);
}

// Never in the routine table: one-bit displays show full size only.
void DecodeCellB::decode_packet_QX_M1(cellb_hdr*, unsigned char*, int) {}
void DecodeCellB::decode_packet_QX_M1_m(cellb_hdr*, unsigned char*, int) {}
void DecodeCellB::decode_packet_HX_M1(cellb_hdr*, unsigned char*, int) {}
void DecodeCellB::decode_packet_HX_M1_m(cellb_hdr*, unsigned char*, int) {}
void DecodeCellB::decode_packet_2X_M1(cellb_hdr*, unsigned char*, int) {}
void DecodeCellB::decode_packet_2X_M1_m(cellb_hdr*, unsigned char*, int) {}
