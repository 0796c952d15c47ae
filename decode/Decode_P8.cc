// The 8-bit colour-palette routines: every pixel dithered to the colour
// cube at its own matrix position, four pixels of a row per word.

#include "decode/CellbBlocks.h"
#include "decode/DitherTables.h"

namespace {

using cellb_blocks::bit;
using cellb_blocks::load_word;
using cellb_blocks::nibble;

// Per bitmask nibble, 0xF0 where a pixel takes Y0's level (the upper
// nibble of the packed luminance word) and 0x0F where it takes Y1's; the
// 2-bit form covers two bytes a bit, for double size.
struct NibbleSelect {
    uint32_t four[16];
    uint32_t two[4];
    NibbleSelect()
    {
        for (int n = 0; n < 16; n++) {
            unsigned char b[4];
            for (int i = 0; i < 4; i++)
                b[i] = (n >> (3 - i)) & 1 ? 0x0f : 0xf0;
            four[n] = load_word(b);
        }
        for (int t = 0; t < 4; t++) {
            unsigned char b[4];
            for (int i = 0; i < 4; i++)
                b[i] = (t >> (1 - i / 2)) & 1 ? 0x0f : 0xf0;
            two[t] = load_word(b);
        }
    }
};
const NibbleSelect nibble_select;

// Four palette indices, one per byte: the chosen Y level brought to the
// low nibble, plus the dithered U and V terms. At most 8 Y levels keep
// the sums within their bytes.
inline uint32_t palette_index(uint32_t yy, uint32_t select, uint32_t uv)
{
    uint32_t w = yy & select;
    return ((w + (w >> 4)) & 0x0f0f0f0fu) + uv;
}

// Byte k of a packed word in memory order (column k), by shifts: going
// through memory would stall on the store just made.
inline unsigned byte_at(uint32_t w, int k)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return (w >> (8 * k)) & 255;
#else
    return (w >> (24 - 8 * k)) & 255;
#endif
}

// A byte as byte k of a packed word.
inline uint32_t place(uint32_t b, int k)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return b << (8 * k);
#else
    return b << (24 - 8 * k);
#endif
}

// Four pixels through the palette as one word in memory order, mirrored
// in reverse, so that each row is a single store.
template <bool Mirror>
inline uint32_t lookup4(uint32_t index, const unsigned char* map)
{
    uint32_t w = 0;
    for (int k = 0; k < 4; k++)
        w |= place(map[byte_at(index, k)], Mirror ? 3 - k : k);
    return w;
}

template <int Zoom, bool Mirror>
struct P8Cell {
    unsigned char* image;
    int width;
    int last_column;
    // The pixels' low bytes, copied once per packet: byte loads, and a
    // copy that no store into the picture can alias.
    unsigned char map[256];

    void operator()(int cx, int cy, unsigned mask, unsigned uv, unsigned yy) const
    {
        const int b = cellb_blocks::block_size(Zoom);
        const int col = Mirror ? last_column - cx : cx;
        unsigned char* out = image + static_cast<ptrdiff_t>(cy) * b * width + col * b;
        const uint32_t* yyd = DitherTables::yydither[yy];
        const uint32_t* uvd = DitherTables::uvdither[uv];
        if (Zoom == DECODE_QX) {
            // Pixel (3, 0), dithered at row 0, column 3.
            const unsigned y3 = byte_at(yyd[0], 3);
            const unsigned level = bit(mask, 3, 0) ? y3 & 15 : y3 >> 4;
            *out = map[(level + byte_at(uvd[0], 3)) & 255];
        } else if (Zoom == DECODE_HX) {
            // The top-right 2 x 2 corner, each pixel at its own position.
            for (int r = 0; r < 2; r++, out += width) {
                uint32_t i = palette_index(yyd[r], nibble_select.four[nibble(mask, r)], uvd[r]);
                out[Mirror ? 1 : 0] = map[byte_at(i, 2)];
                out[Mirror ? 0 : 1] = map[byte_at(i, 3)];
            }
        } else if (Zoom == DECODE_1X) {
            // Everything read before the first store: stores through a
            // byte pointer could otherwise alias the tables.
            const unsigned char* m = map;
            uint32_t idx[4];
            for (int r = 0; r < 4; r++)
                idx[r] = palette_index(yyd[r], nibble_select.four[nibble(mask, r)], uvd[r]);
            for (int r = 0; r < 4; r++, out += width)
                cellb_blocks::store_word(out, lookup4<Mirror>(idx[r], m));
        } else {
            // Each output pixel at its own position in the 8 x 8 block.
            const unsigned char* m = map;
            uint32_t y[4], c[4];
            for (int r = 0; r < 4; r++) {
                y[r] = yyd[r];
                c[r] = uvd[r];
            }
            for (int row = 0; row < 8; row++, out += width) {
                unsigned n = nibble(mask, row / 2);
                uint32_t left = lookup4<Mirror>(palette_index(y[row & 3], nibble_select.two[n >> 2], c[row & 3]), m);
                uint32_t right = lookup4<Mirror>(palette_index(y[row & 3], nibble_select.two[n & 3], c[row & 3]), m);
                cellb_blocks::store_word(out + (Mirror ? 4 : 0), left);
                cellb_blocks::store_word(out + (Mirror ? 0 : 4), right);
            }
        }
    }
};

}  // namespace

#define CELLB_P8_ROUTINE(NAME, ZOOM, MIRROR)                               \
    void DecodeCellB::NAME(cellb_hdr* h, unsigned char* p, int n)         \
    {                                                                     \
        P8Cell<ZOOM, MIRROR> draw;                                        \
        for (int i = 0; i < 256; i++)                                     \
            draw.map[i] = static_cast<unsigned char>(pixel_map[i]);       \
        run(h, p, n, draw);                                               \
    }
CELLB_P8_ROUTINE(decode_packet_QX_P8, DECODE_QX, false)
CELLB_P8_ROUTINE(decode_packet_QX_P8_m, DECODE_QX, true)
CELLB_P8_ROUTINE(decode_packet_HX_P8, DECODE_HX, false)
CELLB_P8_ROUTINE(decode_packet_HX_P8_m, DECODE_HX, true)
CELLB_P8_ROUTINE(decode_packet_1X_P8, DECODE_1X, false)
CELLB_P8_ROUTINE(decode_packet_1X_P8_m, DECODE_1X, true)
CELLB_P8_ROUTINE(decode_packet_2X_P8, DECODE_2X, false)
CELLB_P8_ROUTINE(decode_packet_2X_P8_m, DECODE_2X, true)
