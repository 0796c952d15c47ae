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

// The palette kernels with byte permutes: a cell's indices made in 32-bit
// lanes by the plain routine's arithmetic, so that even a sum that spills
// into the next byte comes out the same, and 64 pixels at a time looked up
// in the palette held in four registers.
#define DECODE_AVX512_VBMI \
    __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")))

// The shuffles and bit tests of the byte-permute kernels. Full and half
// size compute four cells at once, cell L in 128-bit lane L, its row r in
// word r, column k in byte k: the pixel's bit lies in code byte r / 2 at
// 7 - 4 (r % 2) - k. Double size computes one cell, output row Y in bytes
// 8Y to 8Y + 7, column X in byte X: its bit is that of cell pixel
// (X / 2, Y / 2), at dither row Y % 4.
struct alignas(64) PermuteTables {
    unsigned char code_byte[64];
    unsigned char bit[64];
    // [mirror]: output byte 16r + 4s + k is memory slot s's column k of
    // row r; half size, byte 8r + 2s + t its two pixels of rows 0 and 1.
    unsigned char rows_1x[2][64];
    unsigned char rows_hx[2][64];
    unsigned char code_byte_2x[64];
    unsigned char bit_2x[64];
    int32_t dither_row_2x[16];
    unsigned char mirror_2x[64];
    PermuteTables()
    {
        for (int lane = 0; lane < 4; lane++)
            for (int r = 0; r < 4; r++)
                for (int k = 0; k < 4; k++) {
                    const int b = 16 * lane + 4 * r + k;
                    code_byte[b] = static_cast<unsigned char>(4 * lane + r / 2);
                    bit[b] = static_cast<unsigned char>(1 << (7 - 4 * (r % 2) - k));
                }
        for (int m = 0; m < 2; m++) {
            for (int r = 0; r < 4; r++)
                for (int s = 0; s < 4; s++)
                    for (int k = 0; k < 4; k++)
                        rows_1x[m][16 * r + 4 * s + k] = static_cast<unsigned char>(
                            16 * (m ? 3 - s : s) + 4 * r + (m ? 3 - k : k));
            for (int b = 0; b < 64; b++)
                rows_hx[m][b] = 0;
            for (int r = 0; r < 2; r++)
                for (int s = 0; s < 4; s++)
                    for (int t = 0; t < 2; t++)
                        rows_hx[m][8 * r + 2 * s + t] = static_cast<unsigned char>(
                            16 * (m ? 3 - s : s) + 4 * r + (m ? 3 - t : 2 + t));
        }
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                const int r = y / 2, c = x / 2;
                code_byte_2x[8 * y + x] = static_cast<unsigned char>(r / 2);
                bit_2x[8 * y + x] = static_cast<unsigned char>(1 << (7 - 4 * (r % 2) - c));
                mirror_2x[8 * y + x] = static_cast<unsigned char>((8 * y + 7 - x) % 16);
            }
        for (int d = 0; d < 16; d++)
            dither_row_2x[d] = (d / 2) % 4;
    }
};
const PermuteTables permute;

// The palette's low bytes in four registers and the lookup of 64 indices.
struct Palette64 {
    __m512i t0, t1, t2, t3;

    DECODE_AVX512_VBMI explicit Palette64(const unsigned char* map)
        : t0(_mm512_loadu_si512(map)),
          t1(_mm512_loadu_si512(map + 64)),
          t2(_mm512_loadu_si512(map + 128)),
          t3(_mm512_loadu_si512(map + 192))
    {
    }
    DECODE_AVX512_VBMI __m512i operator()(__m512i idx) const
    {
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(idx),
                                      _mm512_permutex2var_epi8(t0, idx, t1),
                                      _mm512_permutex2var_epi8(t2, idx, t3));
    }
};

// The packed words' palette index from luminance levels, selects and
// chrominance terms, in 32-bit lanes.
DECODE_AVX512_VBMI inline __m512i palette_indices(__m512i y, __m512i sel, __m512i uv)
{
    __m512i w = _mm512_and_si512(y, sel);
    return _mm512_add_epi32(
        _mm512_and_si512(_mm512_add_epi32(w, _mm512_maskz_srli_epi32(0xffff, w, 4)),
                         _mm512_set1_epi8(0x0f)),
        uv);
}

// The pixels of up to four cells from their codes at p (16 bytes to
// read), cell L in lane L.
DECODE_AVX512_VBMI inline __m512i cells_pixels(const unsigned char* p, const Palette64& palette)
{
    __m512i y = _mm512_setzero_si512(), uv = _mm512_setzero_si512();
    for (int lane = 0; lane < 4; lane++) {
        const __mmask16 k = static_cast<__mmask16>(0xf << 4 * lane);
        y = _mm512_mask_broadcast_i32x4(y, k,
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                            DitherTables::yydither[p[4 * lane + 3]])));
        uv = _mm512_mask_broadcast_i32x4(uv, k,
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                             DitherTables::uvdither[p[4 * lane + 2]])));
    }
    const __mmask16 all = 0xffff;
    __m512i codes =
        _mm512_maskz_broadcast_i32x4(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    __mmask64 ones =
        _mm512_test_epi8_mask(_mm512_shuffle_epi8(codes, _mm512_load_si512(permute.code_byte)),
                              _mm512_load_si512(permute.bit));
    __m512i sel = _mm512_mask_blend_epi8(ones, _mm512_set1_epi8(static_cast<char>(0xf0)),
                                         _mm512_set1_epi8(0x0f));
    return palette(palette_indices(y, sel, uv));
}

// Full and half size, four cells side by side at once: a row of all four
// per store. A cell alone goes the same way from a copy of its code.
template <int Zoom, bool Mirror>
struct P8Cells4 {
    static constexpr int group_cells = 4;
    unsigned char* image;
    int width;
    int last_column;
    Palette64 palette;

    DECODE_AVX512_VBMI void operator()(int cx, int cy, unsigned mask, unsigned uv,
                                       unsigned yy) const
    {
        unsigned char code[16] = {static_cast<unsigned char>(mask >> 8),
                                  static_cast<unsigned char>(mask), static_cast<unsigned char>(uv),
                                  static_cast<unsigned char>(yy)};
        put(Mirror ? last_column - cx : cx, cy, 1, cells_pixels(code, palette));
    }
    DECODE_AVX512_VBMI void group(int cx, int cy, const unsigned char* p) const
    {
        put(Mirror ? last_column - cx - 3 : cx, cy, 4, cells_pixels(p, palette));
    }
    // The pixels of n cells, the first in memory at cell column col.
    DECODE_AVX512_VBMI void put(int col, int cy, int n, __m512i px) const
    {
        const ptrdiff_t w = width;
        const int m = Mirror ? 1 : 0;
        if (Zoom == DECODE_1X) {
            unsigned char* out = image + cy * 4 * w + col * 4;
            // A cell alone lies in lane 0, which the mirrored permute
            // takes for slot 3.
            const int from = Mirror && n == 1 ? 12 : 0;
            __m512i rows =
                _mm512_maskz_permutexvar_epi8(~0ull, _mm512_load_si512(permute.rows_1x[m]), px);
            if (n == 4) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                                 _mm512_maskz_extracti32x4_epi32(0xff, rows, 0));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w),
                                 _mm512_maskz_extracti32x4_epi32(0xff, rows, 1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * w),
                                 _mm512_maskz_extracti32x4_epi32(0xff, rows, 2));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * w),
                                 _mm512_maskz_extracti32x4_epi32(0xff, rows, 3));
            } else {
                alignas(64) unsigned char b[64];
                _mm512_store_si512(b, rows);
                for (int r = 0; r < 4; r++)
                    std::memcpy(out + r * w, b + 16 * r + from, 4);
            }
        } else {
            unsigned char* out = image + cy * 2 * w + col * 2;
            const int from = Mirror && n == 1 ? 6 : 0;
            __m128i rows = _mm512_maskz_extracti32x4_epi32(
                0xff,
                _mm512_maskz_permutexvar_epi8(~0ull, _mm512_load_si512(permute.rows_hx[m]), px), 0);
            alignas(16) unsigned char b[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(b), rows);
            if (n == 4) {
                std::memcpy(out, b, 8);
                std::memcpy(out + w, b + 8, 8);
            } else {
                std::memcpy(out, b + from, 2);
                std::memcpy(out + w, b + 8 + from, 2);
            }
        }
    }
};

// Double size, a cell at a time: its 64 pixels in one register.
template <bool Mirror>
struct P8Cell2X {
    unsigned char* image;
    int width;
    int last_column;
    Palette64 palette;

    DECODE_AVX512_VBMI void operator()(int cx, int cy, unsigned mask, unsigned uv,
                                       unsigned yy) const
    {
        const ptrdiff_t w = width;
        const int col = Mirror ? last_column - cx : cx;
        unsigned char* out = image + cy * 8 * w + col * 8;
        const __mmask16 all = 0xffff;
        __m512i rows = _mm512_load_si512(permute.dither_row_2x);
        __m512i y = _mm512_maskz_permutexvar_epi32(
            all, rows,
            _mm512_maskz_broadcast_i32x4(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                  DitherTables::yydither[yy]))));
        __m512i c = _mm512_maskz_permutexvar_epi32(
            all, rows,
            _mm512_maskz_broadcast_i32x4(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                  DitherTables::uvdither[uv]))));
        __m512i code = _mm512_set1_epi16(static_cast<short>((mask & 255) << 8 | mask >> 8));
        __mmask64 ones = _mm512_test_epi8_mask(
            _mm512_shuffle_epi8(code, _mm512_load_si512(permute.code_byte_2x)),
            _mm512_load_si512(permute.bit_2x));
        __m512i sel = _mm512_mask_blend_epi8(ones, _mm512_set1_epi8(static_cast<char>(0xf0)),
                                             _mm512_set1_epi8(0x0f));
        __m512i px = palette(palette_indices(y, sel, c));
        if (Mirror)
            px = _mm512_shuffle_epi8(px, _mm512_load_si512(permute.mirror_2x));
        alignas(64) uint64_t b[8];
        _mm512_store_si512(b, px);
        for (int r = 0; r < 8; r++)
            std::memcpy(out + r * w, &b[r], 8);
    }
};

// The walk with the byte-permute kernels, the palette's low bytes in
// registers: runs of cells at full and half size, a cell at a time at
// double size.
template <int Zoom, bool Mirror>
DECODE_AVX512_VBMI __attribute__((flatten)) void walk_P8_vbmi(unsigned char* image, int width,
                                                              const unsigned char* map,
                                                              const unsigned char* p, int length,
                                                              int cx, int cy, int cells_per_row,
                                                              int cell_rows)
{
    const Palette64 palette(map);
    if constexpr (Zoom == DECODE_2X) {
        P8Cell2X<Mirror> draw{image, width, cells_per_row - 1, palette};
        cellb_walk(p, length, cx, cy, cells_per_row, cell_rows, draw);
    } else {
        P8Cells4<Zoom, Mirror> draw{image, width, cells_per_row - 1, palette};
        cellb_walk_runs(p, length, cx, cy, cells_per_row, cell_rows, draw);
    }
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

// Kernel 3 at full size, and kernel 1 at half and double size, make the
// indices by the packed words' arithmetic in vectors and look them up 64
// at a time with byte permutes. The table holds them only where the
// processor has byte permutes (decode/DecodeKernels.cc); a build for
// another processor has the plain routines in their place.
#ifdef DECODE_HAVE_AVX512
#define CELLB_P8_PERMUTE(ZOOM, MIRROR)                                                        \
    {                                                                                         \
        unsigned char map[256];                                                               \
        for (int i = 0; i < 256; i++)                                                         \
            map[i] = static_cast<unsigned char>(pixel_map[i]);                                \
        run_full_size(h, p, n,                                                                \
                      [&](unsigned char* out, int w, int cx, int cy, int cells, int rows) {   \
                          walk_P8_vbmi<ZOOM, MIRROR>(out, w, map, p, n, cx, cy, cells, rows); \
                      });                                                                     \
    }
#else
#define CELLB_P8_PERMUTE(ZOOM, MIRROR)                                                \
    {                                                                                 \
        if (ZOOM == DECODE_1X)                                                        \
            decode_packet_1X_with<DECODE_P8, 0, MIRROR>(h, p, n);                     \
        else if (ZOOM == DECODE_HX)                                                   \
            (MIRROR ? decode_packet_HX_P8_m(h, p, n) : decode_packet_HX_P8(h, p, n)); \
        else                                                                          \
            (MIRROR ? decode_packet_2X_P8_m(h, p, n) : decode_packet_2X_P8(h, p, n)); \
    }
#endif

#define CELLB_P8_FULL(MIRROR)                                      \
    template <>                                                    \
    void DecodeCellB::decode_packet_1X_with<DECODE_P8, 3, MIRROR>( \
        cellb_hdr * h, unsigned char* p, int n) CELLB_P8_PERMUTE(DECODE_1X, MIRROR)
CELLB_P8_FULL(false)
CELLB_P8_FULL(true)
#undef CELLB_P8_FULL

#define CELLB_P8_ZOOMED(ZOOM, MIRROR)                                               \
    template <>                                                                     \
    void DecodeCellB::decode_packet_zoomed_with<DECODE_P8, ZOOM, 0, MIRROR>(        \
        cellb_hdr * h, unsigned char* p, int n)                                     \
    {                                                                               \
        if (ZOOM == DECODE_HX)                                                      \
            MIRROR ? decode_packet_HX_P8_m(h, p, n) : decode_packet_HX_P8(h, p, n); \
        else                                                                        \
            MIRROR ? decode_packet_2X_P8_m(h, p, n) : decode_packet_2X_P8(h, p, n); \
    }                                                                               \
    template <>                                                                     \
    void DecodeCellB::decode_packet_zoomed_with<DECODE_P8, ZOOM, 1, MIRROR>(        \
        cellb_hdr * h, unsigned char* p, int n) CELLB_P8_PERMUTE(ZOOM, MIRROR)
CELLB_P8_ZOOMED(DECODE_HX, false)
CELLB_P8_ZOOMED(DECODE_HX, true)
CELLB_P8_ZOOMED(DECODE_2X, false)
CELLB_P8_ZOOMED(DECODE_2X, true)
#undef CELLB_P8_ZOOMED
#undef CELLB_P8_PERMUTE
