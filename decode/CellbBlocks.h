#ifndef DECODE_CELLBBLOCKS_H
#define DECODE_CELLBBLOCKS_H

// What the decoding routines of every pixel format share: the per-nibble
// select tables and the writing of one cell's output block at each zoom,
// fixed at compile time so that no routine tests its format, size or
// direction per pixel. Included by the routine sources only.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/CellbWalk.h"
#include "decode/DecodeCellB.h"
#include "decode/DecodeKernels.h"
#include "decode/DecodeTarget.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#define CELLB_HAVE_AVX2 1
#define CELLB_AVX2 __attribute__((target("avx2")))
#define CELLB_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl")))
#include <immintrin.h>
#endif

namespace cellb_blocks {

// Per 4-bit bitmask row n (leftmost pixel in its top bit): all-ones where
// the bit is set, one 32-bit word per pixel (words) or one byte per pixel
// of a word in memory order (bytes); the 2 forms cover two pixels a bit.
struct alignas(32) SelectTables {
    uint32_t words[16][4];
    uint32_t words2[16][8];
    uint32_t bytes[16];
    uint32_t bytes2[16][2];
    // Per byte of a bitmask (two rows): eight bytes in memory order, and
    // the same with each row's columns reversed.
    uint64_t pairs[2][256];
    SelectTables();
};
extern const SelectTables select;

inline uint32_t load_word(const unsigned char b[4])
{
    uint32_t w;
    std::memcpy(&w, b, 4);
    return w;
}

inline void store_word(void* p, uint32_t w)
{
    std::memcpy(p, &w, 4);
}

// The bitmask with each row's four bits reversed, as a mirrored cell
// shows them.
inline unsigned mirror_rows(unsigned mask)
{
    return (mask & 0x1111) << 3 | (mask & 0x2222) << 1 | (mask & 0x4444) >> 1 |
           (mask & 0x8888) >> 3;
}

// Bitmask row r of a cell (0 top), leftmost pixel in bit 3.
inline unsigned nibble(unsigned mask, int r)
{
    return (mask >> (12 - 4 * r)) & 15;
}

// Cell pixel (c, r)'s bit.
inline unsigned bit(unsigned mask, int c, int r)
{
    return (mask >> (15 - 4 * r - c)) & 1;
}

// One cell's block of 32-bit words or bytes from its two pixel values.
template <class Pixel, int Zoom, bool Mirror>
struct Block;

template <class Pixel, bool Mirror>
struct Block<Pixel, DECODE_QX, Mirror> {
    static void put(Pixel* out, int, unsigned, Pixel c0, Pixel)
    {
        // The top-left pixel's bit is always 0.
        *out = c0;
    }
};

template <class Pixel, bool Mirror>
struct Block<Pixel, DECODE_HX, Mirror> {
    static void put(Pixel* out, int width, unsigned mask, Pixel c0, Pixel c1)
    {
        for (int y = 0; y < 2; y++, out += width) {
            Pixel left = bit(mask, 0, 2 * y) ? c1 : c0;
            Pixel right = bit(mask, 2, 2 * y) ? c1 : c0;
            out[0] = Mirror ? right : left;
            out[1] = Mirror ? left : right;
        }
    }
};

#ifdef __SSE2__
// A full-size block of 32-bit words, a row per vector: v0 holds the colour
// of the 0 bits in every word and vd its difference to the other. Each
// word tests its own bit of the row: row r, column i is bit 15 - 4r - i,
// or 12 - 4r + i mirrored; no table to load.
template <bool Mirror>
inline void put_1x_words_sse2(uint32_t* out, ptrdiff_t width, unsigned mask, __m128i v0, __m128i vd)
{
    const __m128i m = _mm_set1_epi32(static_cast<int>(mask));
    __m128i bit = Mirror ? _mm_setr_epi32(0x1000, 0x2000, 0x4000, 0x8000)
                         : _mm_setr_epi32(0x8000, 0x4000, 0x2000, 0x1000);
    for (int r = 0; r < 4; r++, out += width, bit = _mm_srli_epi32(bit, 4))
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out),
            _mm_xor_si128(v0, _mm_and_si128(vd, _mm_cmpeq_epi32(_mm_and_si128(m, bit), bit))));
}
#endif

template <bool Mirror>
struct Block<uint32_t, DECODE_1X, Mirror> {
    static void put(uint32_t* out, int width, unsigned mask, uint32_t c0, uint32_t c1)
    {
#ifdef __SSE2__
        put_1x_words_sse2<Mirror>(out, width, mask, _mm_set1_epi32(static_cast<int>(c0)),
                                  _mm_set1_epi32(static_cast<int>(c0 ^ c1)));
#else
        if (Mirror)
            mask = mirror_rows(mask);
        uint32_t d = c0 ^ c1;
        for (int r = 0; r < 4; r++, out += width) {
            const uint32_t* sel = select.words[nibble(mask, r)];
            for (int i = 0; i < 4; i++)
                out[i] = c0 ^ (d & sel[i]);
        }
#endif
    }
};

template <bool Mirror>
struct Block<uint32_t, DECODE_2X, Mirror> {
    static void put(uint32_t* out, int width, unsigned mask, uint32_t c0, uint32_t c1)
    {
        if (Mirror)
            mask = mirror_rows(mask);
#ifdef __SSE2__
        __m128i v0 = _mm_set1_epi32(static_cast<int>(c0));
        __m128i vd = _mm_set1_epi32(static_cast<int>(c0 ^ c1));
        __m128i m = _mm_set1_epi32(static_cast<int>(mask));
        __m128i left = _mm_setr_epi32(0x8000, 0x8000, 0x4000, 0x4000);
        __m128i right = _mm_setr_epi32(0x2000, 0x2000, 0x1000, 0x1000);
        for (int r = 0; r < 4; r++) {
            __m128i a =
                _mm_xor_si128(v0, _mm_and_si128(vd, _mm_cmpeq_epi32(_mm_and_si128(m, left), left)));
            __m128i b = _mm_xor_si128(
                v0, _mm_and_si128(vd, _mm_cmpeq_epi32(_mm_and_si128(m, right), right)));
            for (int k = 0; k < 2; k++, out += width) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), b);
            }
            left = _mm_srli_epi32(left, 4);
            right = _mm_srli_epi32(right, 4);
        }
#else
        uint32_t d = c0 ^ c1;
        for (int r = 0; r < 4; r++) {
            const uint32_t* sel = select.words2[nibble(mask, r)];
            for (int k = 0; k < 2; k++, out += width)
                for (int i = 0; i < 8; i++)
                    out[i] = c0 ^ (d & sel[i]);
        }
#endif
    }
};

template <bool Mirror>
struct Block<unsigned char, DECODE_1X, Mirror> {
    static void put(unsigned char* out, int width, unsigned mask, unsigned char c0,
                    unsigned char c1)
    {
        // Two rows per 64-bit word, each byte of the mask selecting eight
        // pixels at once.
        const uint64_t v0 = c0 * 0x0101010101010101ull;
        const uint64_t vd = (c0 ^ c1) * 0x0101010101010101ull;
        const uint64_t* sel = select.pairs[Mirror];
        unsigned char rows[16];
        const uint64_t top = v0 ^ (vd & sel[(mask >> 8) & 255]);
        const uint64_t bottom = v0 ^ (vd & sel[mask & 255]);
        std::memcpy(rows, &top, 8);
        std::memcpy(rows + 8, &bottom, 8);
        for (int r = 0; r < 4; r++, out += width)
            std::memcpy(out, rows + 4 * r, 4);
    }
};

template <bool Mirror>
struct Block<unsigned char, DECODE_2X, Mirror> {
    static void put(unsigned char* out, int width, unsigned mask, unsigned char c0,
                    unsigned char c1)
    {
        if (Mirror)
            mask = mirror_rows(mask);
        // A row of the block per 64-bit word: its eight bytes in memory
        // order are the nibble's two select words.
        const uint64_t v0 = c0 * 0x0101010101010101ull, vd = (c0 ^ c1) * 0x0101010101010101ull;
        for (int r = 0; r < 4; r++) {
            uint64_t sel;
            std::memcpy(&sel, select.bytes2[nibble(mask, r)], 8);
            const uint64_t row = v0 ^ (vd & sel);
            std::memcpy(out, &row, 8);
            std::memcpy(out + width, &row, 8);
            out += 2 * width;
        }
    }
};

#ifdef CELLB_HAVE_AVX2

// A full-size block of 32-bit words, two rows per vector: v0 holds the
// colour of the 0 bits in every word and vd its difference to the other.
template <bool Mirror>
CELLB_AVX2 inline void put_1x_words_avx2(uint32_t* row, int width, unsigned mask, __m256i v0,
                                         __m256i vd)
{
    __m256i m = _mm256_set1_epi32(static_cast<int>(mask));
    const __m256i bits01 =
        Mirror ? _mm256_setr_epi32(0x1000, 0x2000, 0x4000, 0x8000, 0x100, 0x200, 0x400, 0x800)
               : _mm256_setr_epi32(0x8000, 0x4000, 0x2000, 0x1000, 0x800, 0x400, 0x200, 0x100);
    const __m256i bits23 = Mirror ? _mm256_setr_epi32(0x10, 0x20, 0x40, 0x80, 1, 2, 4, 8)
                                  : _mm256_setr_epi32(0x80, 0x40, 0x20, 0x10, 8, 4, 2, 1);
    __m256i r01 = _mm256_xor_si256(
        v0, _mm256_and_si256(vd, _mm256_cmpeq_epi32(_mm256_and_si256(m, bits01), bits01)));
    __m256i r23 = _mm256_xor_si256(
        v0, _mm256_and_si256(vd, _mm256_cmpeq_epi32(_mm256_and_si256(m, bits23), bits23)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm256_castsi256_si128(r01));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + width), _mm256_extracti128_si256(r01, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * width), _mm256_castsi256_si128(r23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 3 * width), _mm256_extracti128_si256(r23, 1));
}

// The bit tests of four full-size cells of 32-bit words side by side, for
// either direction: word 4s + k of a row is column k of the cell in memory
// slot s, which tests its bit in the code's first two bytes as they lie in
// a little-endian word (rows 0 and 1 in the first byte).
struct alignas(64) Cells4Bits {
    int32_t cell[2][16];
    int32_t bits[2][4][16];
    Cells4Bits();
};
extern const Cells4Bits cells4_bits;

// Four such cells from their codes at p, their colours v0 (0 bits) and v1
// in the lanes of their slots: each row of all four is one store, picked
// by a mask register.
template <bool Mirror>
CELLB_AVX512 inline void put_4_cells_words(uint32_t* row, ptrdiff_t width, const unsigned char* p,
                                           __m512i v0, __m512i v1)
{
    const int m = Mirror ? 1 : 0;
    // Masked forms with every lane set: the plain ones trip a false
    // uninitialised warning in this compiler's headers.
    const __mmask16 all = 0xffff;
    __m512i codes = _mm512_maskz_permutexvar_epi32(
        all, _mm512_load_si512(cells4_bits.cell[m]),
        _mm512_maskz_broadcast_i32x4(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    for (int r = 0; r < 4; r++, row += width) {
        __mmask16 k = _mm512_test_epi32_mask(codes, _mm512_load_si512(cells4_bits.bits[m][r]));
        _mm512_storeu_si512(row, _mm512_mask_blend_epi32(k, v0, v1));
    }
}

// The bit tests of four half-size cells of 32-bit words side by side:
// word 8Y + 2s + X of a vector is output row Y, column X of the cell in
// memory slot s, which shows cell pixel (2X, 2Y), or (2 - 2X, 2Y)
// mirrored.
struct alignas(64) Cells4HxBits {
    int32_t cell[2][16];
    int32_t bits[2][16];
    Cells4HxBits();
};
extern const Cells4HxBits cells4_hx_bits;

// Four such cells from their codes at p, their colours v0 (0 bits) and
// v1 in the lanes of their slots: both output rows of all four in one
// vector, a store each.
template <bool Mirror>
CELLB_AVX512 inline void put_4_cells_hx_words(uint32_t* row, ptrdiff_t width,
                                              const unsigned char* p, __m512i v0, __m512i v1)
{
    const int m = Mirror ? 1 : 0;
    const __mmask16 all = 0xffff;
    __m512i codes = _mm512_maskz_permutexvar_epi32(
        all, _mm512_load_si512(cells4_hx_bits.cell[m]),
        _mm512_maskz_broadcast_i32x4(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    __mmask16 k = _mm512_test_epi32_mask(codes, _mm512_load_si512(cells4_hx_bits.bits[m]));
    __m512i rows = _mm512_mask_blend_epi32(k, v0, v1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row),
                        _mm512_maskz_extracti64x4_epi64(0xf, rows, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + width),
                        _mm512_maskz_extracti64x4_epi64(0xf, rows, 1));
}

// The bit tests of two double-size cells side by side: word 8s + X of an
// output row is column X of the cell in memory slot s, which shows cell
// pixel X / 2 of its row, or 3 - X / 2 mirrored; the colours are picked
// from the two cells' colours 0 and 1 one after the other.
struct alignas(64) Cells2Double {
    int32_t cell[2][16];
    int32_t bits[2][4][16];
    int32_t pick[2][2][16];
    Cells2Double();
};
extern const Cells2Double cells2_double;

// Two such cells from their codes at p and their colours in both: colour
// 0 and 1 of the first code, then of the second. Each output row of both
// is one store, written twice.
template <bool Mirror>
CELLB_AVX512 inline void put_2_cells_double_words(uint32_t* out, ptrdiff_t width,
                                                  const unsigned char* p, __m128i both)
{
    const int m = Mirror ? 1 : 0;
    const __mmask16 all = 0xffff;
    const __m512i colours = _mm512_castsi128_si512(both);
    const __m512i v0 =
        _mm512_maskz_permutexvar_epi32(all, _mm512_load_si512(cells2_double.pick[m][0]), colours);
    const __m512i v1 =
        _mm512_maskz_permutexvar_epi32(all, _mm512_load_si512(cells2_double.pick[m][1]), colours);
    const __m512i codes = _mm512_maskz_permutexvar_epi32(
        all, _mm512_load_si512(cells2_double.cell[m]),
        _mm512_castsi128_si512(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    for (int r = 0; r < 4; r++, out += 2 * width) {
        const __m512i row = _mm512_mask_blend_epi32(
            _mm512_test_epi32_mask(codes, _mm512_load_si512(cells2_double.bits[m][r])), v0, v1);
        _mm512_storeu_si512(out, row);
        _mm512_storeu_si512(out + width, row);
    }
}

// The same for four full-size cells of bytes, a row of all four in a
// 16-byte lane: byte 16r + 4s + k is row r, column k of the cell in
// memory slot s, which takes its bit from the code byte picked by
// code_byte and its two values from the bytes of a word of pairs
// (2i the 0 bits' value of the i-th code, 2i + 1 the other's) picked by
// value0 and value1.
// At half size, byte 8Y + 2s + X is output row Y, column X of slot s's
// cell, which shows cell pixel (2X, 2Y), or (2 - 2X, 2Y) mirrored.
struct alignas(64) Bytes4Bits {
    unsigned char code_byte[2][64];
    unsigned char bits[2][64];
    unsigned char value0[2][16];
    unsigned char value1[2][16];
    unsigned char code_byte_hx[2][16];
    unsigned char bits_hx[2][16];
    unsigned char value0_hx[2][16];
    unsigned char value1_hx[2][16];
    Bytes4Bits();
};
extern const Bytes4Bits bytes4_bits;

// Four such cells from their codes at p and their values in pairs.
template <bool Mirror>
CELLB_AVX512 inline void put_4_cells_bytes(unsigned char* row, ptrdiff_t width,
                                           const unsigned char* p, uint64_t pairs)
{
    const int m = Mirror ? 1 : 0;
    const __mmask16 all = 0xffff;
    const __m128i both = _mm_cvtsi64_si128(static_cast<long long>(pairs));
    const __m512i v0 = _mm512_maskz_broadcast_i32x4(
        all, _mm_shuffle_epi8(
                 both, _mm_load_si128(reinterpret_cast<const __m128i*>(bytes4_bits.value0[m]))));
    const __m512i v1 = _mm512_maskz_broadcast_i32x4(
        all, _mm_shuffle_epi8(
                 both, _mm_load_si128(reinterpret_cast<const __m128i*>(bytes4_bits.value1[m]))));
    const __m512i codes =
        _mm512_maskz_broadcast_i32x4(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __mmask64 ones = _mm512_test_epi8_mask(
        _mm512_shuffle_epi8(codes, _mm512_load_si512(bytes4_bits.code_byte[m])),
        _mm512_load_si512(bytes4_bits.bits[m]));
    const __m512i rows = _mm512_mask_blend_epi8(ones, v0, v1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row),
                     _mm512_maskz_extracti32x4_epi32(0xf, rows, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + width),
                     _mm512_maskz_extracti32x4_epi32(0xf, rows, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * width),
                     _mm512_maskz_extracti32x4_epi32(0xf, rows, 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 3 * width),
                     _mm512_maskz_extracti32x4_epi32(0xf, rows, 3));
}

// The same at half size: both output rows of all four in one vector.
template <bool Mirror>
CELLB_AVX512 inline void put_4_cells_hx_bytes(unsigned char* row, ptrdiff_t width,
                                              const unsigned char* p, uint64_t pairs)
{
    const int m = Mirror ? 1 : 0;
    auto table = [](const unsigned char* t) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(t));
    };
    const __m128i both = _mm_cvtsi64_si128(static_cast<long long>(pairs));
    const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __mmask16 ones = _mm_test_epi8_mask(
        _mm_shuffle_epi8(codes, table(bytes4_bits.code_byte_hx[m])), table(bytes4_bits.bits_hx[m]));
    const __m128i rows =
        _mm_mask_blend_epi8(ones, _mm_shuffle_epi8(both, table(bytes4_bits.value0_hx[m])),
                            _mm_shuffle_epi8(both, table(bytes4_bits.value1_hx[m])));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row), rows);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + width), _mm_unpackhi_epi64(rows, rows));
}

// The 32-bit lanes of the cell whose code is i-th in memory, of four
// side by side.
constexpr __mmask16 cell_lanes(int i, bool mirror)
{
    return static_cast<__mmask16>(0xf << 4 * (mirror ? 3 - i : i));
}

// The walk compiled as one loop with an AVX2 drawing functor. The walks
// draw with a copy of the drawing, handed back at the end: a copy whose
// address stays here keeps its picture and width in registers, where
// every store into the picture would otherwise have them read again.
template <class Draw>
CELLB_AVX2 __attribute__((flatten)) void walk_avx2(const unsigned char* p, int length, int cx,
                                                   int cy, int cells_per_row, int cell_rows,
                                                   Draw& draw)
{
    Draw held = draw;
    cellb_walk(p, length, cx, cy, cells_per_row, cell_rows, held);
    draw = held;
}

// The same for a drawing that takes runs of cells at once.
template <class Draw>
CELLB_AVX2 __attribute__((flatten)) void walk_runs_avx2(const unsigned char* p, int length, int cx,
                                                        int cy, int cells_per_row, int cell_rows,
                                                        Draw& draw)
{
    Draw held = draw;
    cellb_walk_runs(p, length, cx, cy, cells_per_row, cell_rows, held);
    draw = held;
}

template <class Draw>
CELLB_AVX512 __attribute__((flatten)) void walk_runs_avx512(const unsigned char* p, int length,
                                                            int cx, int cy, int cells_per_row,
                                                            int cell_rows, Draw& draw)
{
    Draw held = draw;
    cellb_walk_runs(p, length, cx, cy, cells_per_row, cell_rows, held);
    draw = held;
}

#endif

// Block edge in output pixels per zoom.
constexpr int block_size(int zoom)
{
    return zoom == DECODE_QX ? 1 : zoom == DECODE_HX ? 2 : zoom == DECODE_1X ? 4 : 8;
}

// Draws cells of a two-value format: Colours gives a cell's two pixel
// values from its chrominance and luminance codes.
template <class Colours, int Zoom, bool Mirror>
struct TwoValueCell {
    typedef typename Colours::Pixel Pixel;
    Pixel* image;
    int width;
    int last_column;
    Colours colours;

    void operator()(int cx, int cy, unsigned mask, unsigned uv, unsigned yy) const
    {
        const int b = block_size(Zoom);
        const int col = Mirror ? last_column - cx : cx;
        Pixel c0, c1;
        colours(uv, yy, &c0, &c1);
        Block<Pixel, Zoom, Mirror>::put(image + static_cast<ptrdiff_t>(cy) * b * width + col * b,
                                        width, mask, c0, c1);
    }
};

#ifdef CELLB_HAVE_AVX2
// A byte format's cells at full or half size, four side by side at once
// where the walk finds four cell codes in a row. Colours::pair(yy) gives
// a cell's two values, the 0 bits' in the low byte.
template <class Colours, int Zoom, bool Mirror>
struct ByteCells4 : TwoValueCell<Colours, Zoom, Mirror> {
    static constexpr int group_cells = 4;

    CELLB_AVX512 void group(int cx, int cy, const unsigned char* p) const
    {
        const ptrdiff_t width = this->width;
        const int col = Mirror ? this->last_column - cx - 3 : cx;
        const Colours& c = this->colours;
        const uint64_t pairs = c.pair(p[3]) | static_cast<uint64_t>(c.pair(p[7])) << 16 |
                               static_cast<uint64_t>(c.pair(p[11])) << 32 |
                               static_cast<uint64_t>(c.pair(p[15])) << 48;
        if (Zoom == DECODE_1X)
            put_4_cells_bytes<Mirror>(this->image + cy * 4 * width + col * 4, width, p, pairs);
        else
            put_4_cells_hx_bytes<Mirror>(this->image + cy * 2 * width + col * 2, width, p, pairs);
    }
};
#endif

}  // namespace cellb_blocks

// The walk with a drawing functor whose image, width and last_column the
// routine fills in here, after the checks every routine makes.
// Flattened so that the walk and the drawing compile as one loop.
template <class Draw>
__attribute__((flatten)) void DecodeCellB::run(cellb_hdr* header, unsigned char* payload,
                                               int length, Draw& draw)
{
    int cx, cy;
    if (!draw_area(header, payload, length, &cx, &cy))
        return;
    const int cells_per_row = src_width / 4;
    draw.image = reinterpret_cast<decltype(draw.image)>(image);
    draw.width = decoded_width;
    draw.last_column = cells_per_row - 1;
    cellb_walk(payload, length, cx, cy, cells_per_row, src_height / 4, draw);
}

template <class Walk>
void DecodeCellB::run_full_size(cellb_hdr* header, unsigned char* payload, int length,
                                const Walk& walk)
{
    int cx, cy;
    if (draw_area(header, payload, length, &cx, &cy))
        walk(image, decoded_width, cx, cy, src_width / 4, src_height / 4);
}

template <class Colours, int Zoom, bool Mirror>
void DecodeCellB::draw_two(cellb_hdr* header, unsigned char* payload, int length,
                           const Colours& colours)
{
    cellb_blocks::TwoValueCell<Colours, Zoom, Mirror> draw{nullptr, 0, 0, colours};
    run(header, payload, length, draw);
}

// The routines of a two-value format F other than full size, whose cell
// values come from the expression COLOURS, evaluated in the routine.
#define CELLB_TWO_VALUE_ROUTINE(NAME, ZOOM, MIRROR, COLOURS)         \
    void DecodeCellB::NAME(cellb_hdr* h, unsigned char* p, int n)    \
    {                                                                \
        auto colours = COLOURS;                                      \
        draw_two<decltype(colours), ZOOM, MIRROR>(h, p, n, colours); \
    }
#define CELLB_TWO_VALUE_REDUCED_AND_DOUBLE(F, COLOURS)                          \
    CELLB_TWO_VALUE_ROUTINE(decode_packet_QX_##F, DECODE_QX, false, COLOURS)    \
    CELLB_TWO_VALUE_ROUTINE(decode_packet_QX_##F##_m, DECODE_QX, true, COLOURS) \
    CELLB_TWO_VALUE_ROUTINE(decode_packet_HX_##F, DECODE_HX, false, COLOURS)    \
    CELLB_TWO_VALUE_ROUTINE(decode_packet_HX_##F##_m, DECODE_HX, true, COLOURS) \
    CELLB_TWO_VALUE_ROUTINE(decode_packet_2X_##F, DECODE_2X, false, COLOURS)    \
    CELLB_TWO_VALUE_ROUTINE(decode_packet_2X_##F##_m, DECODE_2X, true, COLOURS)

// Kernels 0 and 1 of format F's routine at zoom Z (HX or 2X): 0 the plain
// routine, 1 the walk of runs with the drawing DRAW(MIRROR), whose picture
// is of PIXEL and whose values come from the expression COLOURS (a build
// for another processor has 0 in 1's place).
#ifdef CELLB_HAVE_AVX2
#define CELLB_RUNS_BODY(DRAW, MIRROR, PIXEL, COLOURS)                                          \
    {                                                                                          \
        auto colours = COLOURS;                                                                \
        run_full_size(                                                                         \
            h, p, n, [&](unsigned char* out, int width, int cx, int cy, int cells, int rows) { \
                DRAW(MIRROR) draw{{reinterpret_cast<PIXEL*>(out), width, cells - 1, colours}}; \
                cellb_blocks::walk_runs_avx512(p, n, cx, cy, cells, rows, draw);               \
            });                                                                                \
    }
#else
#define CELLB_RUNS_BODY(DRAW, MIRROR, PIXEL, COLOURS) \
    {                                                 \
        plain(h, p, n);                               \
    }
#endif
#define CELLB_ZOOMED_KERNELS_OF(F, Z, MIRROR, DRAW, PIXEL, COLOURS)                       \
    template <>                                                                           \
    void DecodeCellB::decode_packet_zoomed_with<DECODE_##F, DECODE_##Z, 0, MIRROR>(       \
        cellb_hdr * h, unsigned char* p, int n)                                           \
    {                                                                                     \
        MIRROR ? decode_packet_##Z##_##F##_m(h, p, n) : decode_packet_##Z##_##F(h, p, n); \
    }                                                                                     \
    template <>                                                                           \
    void DecodeCellB::decode_packet_zoomed_with<DECODE_##F, DECODE_##Z, 1, MIRROR>(       \
        cellb_hdr * h, unsigned char* p, int n)                                           \
    {                                                                                     \
        auto plain = [this](cellb_hdr* h, unsigned char* p, int n) {                      \
            decode_packet_zoomed_with<DECODE_##F, DECODE_##Z, 0, MIRROR>(h, p, n);        \
        };                                                                                \
        (void)plain;                                                                      \
        CELLB_RUNS_BODY(DRAW, MIRROR, PIXEL, COLOURS)                                     \
    }
#define CELLB_ZOOMED_KERNELS(F, Z, DRAW, PIXEL, COLOURS)       \
    CELLB_ZOOMED_KERNELS_OF(F, Z, false, DRAW, PIXEL, COLOURS) \
    CELLB_ZOOMED_KERNELS_OF(F, Z, true, DRAW, PIXEL, COLOURS)

// The full-size kernels of a byte format F whose two values per cell come
// from COLOURS, the same way, with DRAW(MIRROR) for kernel 1's drawing.
#define CELLB_BYTE_KERNELS_OF(F, MIRROR, DRAW, COLOURS)                                     \
    template <>                                                                             \
    void DecodeCellB::decode_packet_1X_with<DECODE_##F, 0, MIRROR>(cellb_hdr * h,           \
                                                                   unsigned char* p, int n) \
    {                                                                                       \
        auto colours = COLOURS;                                                             \
        draw_two<decltype(colours), DECODE_1X, MIRROR>(h, p, n, colours);                   \
    }                                                                                       \
    template <>                                                                             \
    void DecodeCellB::decode_packet_1X_with<DECODE_##F, 1, MIRROR>(cellb_hdr * h,           \
                                                                   unsigned char* p, int n) \
    {                                                                                       \
        auto plain = [this](cellb_hdr* h, unsigned char* p, int n) {                        \
            decode_packet_1X_with<DECODE_##F, 0, MIRROR>(h, p, n);                          \
        };                                                                                  \
        (void)plain;                                                                        \
        CELLB_RUNS_BODY(DRAW, MIRROR, unsigned char, COLOURS)                               \
    }
#define CELLB_BYTE_KERNELS(F, DRAW, COLOURS)       \
    CELLB_BYTE_KERNELS_OF(F, false, DRAW, COLOURS) \
    CELLB_BYTE_KERNELS_OF(F, true, DRAW, COLOURS)

// The full-size pair of a format with kernels of its own: the plain
// kernel. The table holds the kernel of the process's level in its place.
#define CELLB_FULL_SIZE_PAIR(F)                                                       \
    void DecodeCellB::decode_packet_1X_##F(cellb_hdr* h, unsigned char* p, int n)     \
    {                                                                                 \
        decode_packet_1X_with<DECODE_##F, 0, false>(h, p, n);                         \
    }                                                                                 \
    void DecodeCellB::decode_packet_1X_##F##_m(cellb_hdr* h, unsigned char* p, int n) \
    {                                                                                 \
        decode_packet_1X_with<DECODE_##F, 0, true>(h, p, n);                          \
    }

#endif
