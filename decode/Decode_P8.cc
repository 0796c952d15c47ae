// The 8-bit colour-palette routines: every pixel dithered to the colour
// cube at its own matrix position, four pixels of a row per word.

#include "decode/CellbBlocks.h"
#include "decode/DitherTables.h"

#if defined(__x86_64__) || defined(__i386__)
#define DECODE_HAVE_AVX512 1
#include <immintrin.h>
#endif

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
                uint32_t left = lookup4<Mirror>(
                    palette_index(y[row & 3], nibble_select.two[n >> 2], c[row & 3]), m);
                uint32_t right = lookup4<Mirror>(
                    palette_index(y[row & 3], nibble_select.two[n & 3], c[row & 3]), m);
                cellb_blocks::store_word(out + (Mirror ? 4 : 0), left);
                cellb_blocks::store_word(out + (Mirror ? 0 : 4), right);
            }
        }
    }
};

#ifdef DECODE_HAVE_AVX512

// nibble_select for two cell rows at once, by one byte of the bitmask.
struct HalfSelect {
    uint64_t rows[256];
    HalfSelect()
    {
        for (int v = 0; v < 256; v++) {
            unsigned char b[8];
            for (int k = 0; k < 8; k++)
                b[k] = (v >> (7 - k)) & 1 ? 0x0f : 0xf0;
            std::memcpy(&rows[v], b, 8);
        }
    }
};
const HalfSelect half_select;

#define DECODE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

// All 16 indices of a cell at once, looked up in the palette held in four
// registers: each index picks its word by two-table permutes and its byte
// by a shift. The index arithmetic is the plain routine's, word for word,
// so that even a sum that spills into the next byte comes out the same.
template <bool Mirror>
struct P8Cell1XWide {
    unsigned char* image;
    int width;
    int last_column;
    __m512i t0, t1, t2, t3;

    DECODE_AVX512 void operator()(int cx, int cy, unsigned mask, unsigned uv, unsigned yy) const
    {
        const int col = Mirror ? last_column - cx : cx;
        unsigned char* out = image + static_cast<ptrdiff_t>(cy) * 4 * width + col * 4;
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(DitherTables::yydither[yy]));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(DitherTables::uvdither[uv]));
        __m128i sel = _mm_unpacklo_epi64(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&half_select.rows[mask >> 8])),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&half_select.rows[mask & 255])));
        __m128i w = _mm_and_si128(y, sel);
        __m128i idx = _mm_add_epi32(
            _mm_and_si128(_mm_add_epi32(w, _mm_srli_epi32(w, 4)), _mm_set1_epi8(0x0f)), c);
        if (Mirror)
            idx = _mm_shuffle_epi8(
                idx, _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
        // Masked forms with every lane set: the plain ones trip a false
        // uninitialised warning in this compiler's headers.
        const __mmask16 all = 0xffff;
        __m512i i32 = _mm512_maskz_cvtepu8_epi32(all, idx);
        __m512i word = _mm512_maskz_srli_epi32(all, i32, 2);
        __m512i low = _mm512_permutex2var_epi32(t0, word, t1);
        __m512i high = _mm512_permutex2var_epi32(t2, word, t3);
        __mmask16 upper = _mm512_test_epi32_mask(i32, _mm512_set1_epi32(128));
        __m512i px = _mm512_mask_blend_epi32(upper, low, high);
        px = _mm512_maskz_srlv_epi32(
            all, px, _mm512_maskz_slli_epi32(all, _mm512_and_si512(i32, _mm512_set1_epi32(3)), 3));
        __m128i rows = _mm512_maskz_cvtepi32_epi8(all, px);
        cellb_blocks::store_word(out, static_cast<uint32_t>(_mm_cvtsi128_si32(rows)));
        cellb_blocks::store_word(out + width, static_cast<uint32_t>(_mm_extract_epi32(rows, 1)));
        cellb_blocks::store_word(out + 2 * width,
                                 static_cast<uint32_t>(_mm_extract_epi32(rows, 2)));
        cellb_blocks::store_word(out + 3 * width,
                                 static_cast<uint32_t>(_mm_extract_epi32(rows, 3)));
    }
};

// The same with one byte a pixel (DitherTables' lanes): the bitmask is the
// mask register that picks each pixel's level, and the pixel's byte is
// taken out of its palette word by a byte shuffle. Pixel 15 comes first,
// so that the mirrored rows come out as they stand, the last row first;
// the plain ones are turned round before the lookup.
template <bool Mirror>
struct P8Cell1XLanes {
    unsigned char* image;
    int width;
    int last_column;
    __m512i t0, t1, t2, t3;

    DECODE_AVX512 void operator()(int cx, int cy, unsigned mask, unsigned uv, unsigned yy) const
    {
        const int col = Mirror ? last_column - cx : cx;
        unsigned char* out = image + static_cast<ptrdiff_t>(cy) * 4 * width + col * 4;
        const __m128i* y = reinterpret_cast<const __m128i*>(DitherTables::ylanes[yy]);
        __m128i idx = _mm_add_epi8(
            _mm_mask_blend_epi8(static_cast<__mmask16>(mask), _mm_load_si128(y),
                                _mm_load_si128(y + 1)),
            _mm_load_si128(reinterpret_cast<const __m128i*>(DitherTables::uvlanes[uv])));
        if (!Mirror)
            idx = _mm_shuffle_epi8(
                idx, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
        const __mmask16 all = 0xffff;
        __mmask16 upper = _mm_movepi8_mask(idx);
        __m512i i32 = _mm512_maskz_cvtepu8_epi32(all, idx);
        __m512i word = _mm512_maskz_srli_epi32(all, i32, 2);
        __m512i px = _mm512_mask_blend_epi32(upper, _mm512_permutex2var_epi32(t0, word, t1),
                                             _mm512_permutex2var_epi32(t2, word, t3));
        // (index & 3) + the word's own offset in its 16-byte lane.
        __m512i pick = _mm512_ternarylogic_epi32(i32, _mm512_set1_epi32(3),
                                                 _mm512_set4_epi32(12, 8, 4, 0), 0xea);
        alignas(16) uint32_t rows[4];
        _mm512_mask_cvtepi32_storeu_epi8(rows, all, _mm512_shuffle_epi8(px, pick));
        for (int r = 0; r < 4; r++, out += width)
            cellb_blocks::store_word(out, rows[Mirror ? 3 - r : r]);
    }
};

// The walk with either kernel, the palette's low bytes in registers.
template <template <bool> class Cell, bool Mirror>
DECODE_AVX512 __attribute__((flatten)) void walk_1X_P8_avx512(unsigned char* image, int width,
                                                              const unsigned char* map,
                                                              const unsigned char* p, int length,
                                                              int cx, int cy, int cells_per_row,
                                                              int cell_rows)
{
    Cell<Mirror> draw{image,
                      width,
                      cells_per_row - 1,
                      _mm512_loadu_si512(map),
                      _mm512_loadu_si512(map + 64),
                      _mm512_loadu_si512(map + 128),
                      _mm512_loadu_si512(map + 192)};
    cellb_walk(p, length, cx, cy, cells_per_row, cell_rows, draw);
}

#endif

}  // namespace

#define CELLB_P8_ROUTINE(NAME, ZOOM, MIRROR)                        \
    void DecodeCellB::NAME(cellb_hdr* h, unsigned char* p, int n)   \
    {                                                               \
        P8Cell<ZOOM, MIRROR> draw;                                  \
        for (int i = 0; i < 256; i++)                               \
            draw.map[i] = static_cast<unsigned char>(pixel_map[i]); \
        run(h, p, n, draw);                                         \
    }
CELLB_P8_ROUTINE(decode_packet_QX_P8, DECODE_QX, false)
CELLB_P8_ROUTINE(decode_packet_QX_P8_m, DECODE_QX, true)
CELLB_P8_ROUTINE(decode_packet_HX_P8, DECODE_HX, false)
CELLB_P8_ROUTINE(decode_packet_HX_P8_m, DECODE_HX, true)
CELLB_P8_ROUTINE(decode_packet_2X_P8, DECODE_2X, false)
CELLB_P8_ROUTINE(decode_packet_2X_P8_m, DECODE_2X, true)

CELLB_FULL_SIZE_PAIR(P8)

// Kernel 0 looks each pixel up; 1 and 2 look up a cell's sixteen pixels
// at once with AVX-512, 2 in byte lanes while the dither tables keep every
// index sum inside its byte (they change with the colour set-up, so that
// is asked per packet) and else as 1 does.
#define CELLB_P8_PLAIN(MIRROR)                                                                     \
    template <>                                                                                    \
    void DecodeCellB::decode_packet_1X_with<DECODE_P8, 0, MIRROR>(cellb_hdr * h, unsigned char* p, \
                                                                  int n)                           \
    {                                                                                              \
        P8Cell<DECODE_1X, MIRROR> draw;                                                            \
        for (int i = 0; i < 256; i++)                                                              \
            draw.map[i] = static_cast<unsigned char>(pixel_map[i]);                                \
        run(h, p, n, draw);                                                                        \
    }
CELLB_P8_PLAIN(false)
CELLB_P8_PLAIN(true)
#undef CELLB_P8_PLAIN

#ifdef DECODE_HAVE_AVX512
#define CELLB_P8_WIDE(K, MIRROR)                                                                   \
    template <>                                                                                    \
    void DecodeCellB::decode_packet_1X_with<DECODE_P8, K, MIRROR>(cellb_hdr * h, unsigned char* p, \
                                                                  int n)                           \
    {                                                                                              \
        unsigned char map[256];                                                                    \
        for (int i = 0; i < 256; i++)                                                              \
            map[i] = static_cast<unsigned char>(pixel_map[i]);                                     \
        const bool lanes = K >= 2 && DitherTables::lanes_exact;                                    \
        run_full_size(h, p, n,                                                                     \
                      [&](unsigned char* out, int w, int cx, int cy, int cells, int rows) {        \
                          auto walk = lanes ? walk_1X_P8_avx512<P8Cell1XLanes, MIRROR>             \
                                            : walk_1X_P8_avx512<P8Cell1XWide, MIRROR>;             \
                          walk(out, w, map, p, n, cx, cy, cells, rows);                            \
                      });                                                                          \
    }
#else
#define CELLB_P8_WIDE(K, MIRROR)                                                                   \
    template <>                                                                                    \
    void DecodeCellB::decode_packet_1X_with<DECODE_P8, K, MIRROR>(cellb_hdr * h, unsigned char* p, \
                                                                  int n)                           \
    {                                                                                              \
        decode_packet_1X_with<DECODE_P8, 0, MIRROR>(h, p, n);                                      \
    }
#endif
CELLB_P8_WIDE(1, false)
CELLB_P8_WIDE(1, true)
CELLB_P8_WIDE(2, false)
CELLB_P8_WIDE(2, true)
#undef CELLB_P8_WIDE
