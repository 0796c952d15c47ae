// The 24-bit colour routines.

#include <cstddef>
#include <cstring>

#include "decode/CellbBlocks.h"
#include "decode/CellbRgbTables.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

inline uint32_t clamp_channel(int v)
{
    // A result with any bit outside 0-255 is out of range.
    if (v & ~255)
        return v < 0 ? 0 : 255;
    return static_cast<uint32_t>(v);
}

inline uint32_t c24_pixel(int y, const int16_t* c)
{
    return clamp_channel((y + c[0]) >> 4) | clamp_channel((y + c[1]) >> 4) << 8 |
           clamp_channel((y + c[2]) >> 4) << 16;
}

#ifdef __SSE2__
// The sums of a cell's two colours before the shift and clamp: colour0's
// channels in the low four words.
inline __m128i colour_sums(unsigned yy, unsigned uv)
{
    int32_t pair;
    std::memcpy(&pair, yyrgb[yy], 4);
    __m128i y = _mm_cvtsi32_si128(pair);
    y = _mm_unpacklo_epi16(y, y);
    y = _mm_unpacklo_epi32(y, y);
    __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(uvrgb4[uv]));
    return _mm_add_epi16(y, _mm_unpacklo_epi64(c, c));
}

// Both colours of a cell, colour0 in the low word and colour1 in the next:
// the saturating pack is the clamp.
inline __m128i cell_colours(unsigned yy, unsigned uv)
{
    const __m128i sums = colour_sums(yy, uv);
    return _mm_packus_epi16(_mm_srai_epi16(sums, 4), sums);
}
#endif

template <bool Vector, bool Mirror>
struct C24Cell1X {
    uint32_t* image;
    int width;
    int last_column;

    void operator()(int cx, int cy, unsigned mask, unsigned uv, unsigned yy) const
    {
        const int col = Mirror ? last_column - cx : cx;
        uint32_t* row = image + static_cast<ptrdiff_t>(cy) * 4 * width + col * 4;
#ifdef __SSE2__
        if (Vector) {
            __m128i both = cell_colours(yy, uv);
            __m128i v0 = _mm_shuffle_epi32(both, 0x00);
            cellb_blocks::put_1x_words_sse2<Mirror>(
                row, width, mask, v0, _mm_xor_si128(v0, _mm_shuffle_epi32(both, 0x55)));
            return;
        }
#endif
        const int16_t* c = uvrgb[uv];
        uint32_t c0 = c24_pixel(yyrgb[yy][0], c);
        uint32_t diff = c0 ^ c24_pixel(yyrgb[yy][1], c);
        if (Mirror)
            mask = cellb_blocks::mirror_rows(mask);
        for (int r = 0; r < 4; r++, row += width) {
            unsigned n = (mask >> (12 - 4 * r)) & 15;
            for (int i = 0; i < 4; i++)
                row[i] = c0 ^ (diff & cellb_blocks::select.words[n][i]);
        }
    }
};

#ifdef __SSE2__
// Four cells side by side with SSE2: the colours of two in one pack, and
// each cell's rows a store each, a cell after the other.
template <bool Mirror>
struct C24Cells4Sse2 : C24Cell1X<true, Mirror> {
    static constexpr int group_cells = 4;

    void group(int cx, int cy, const unsigned char* p) const
    {
        const ptrdiff_t width = this->width;
        const int col = Mirror ? this->last_column - cx - 3 : cx;
        uint32_t* row = this->image + cy * 4 * width + col * 4;
        for (int i = 0; i < 4; i += 2, p += 8) {
            // Colours 0 and 1 of the one code, then of the next.
            const __m128i both = _mm_packus_epi16(_mm_srai_epi16(colour_sums(p[3], p[2]), 4),
                                                  _mm_srai_epi16(colour_sums(p[7], p[6]), 4));
            const __m128i a0 = _mm_shuffle_epi32(both, 0x00), b0 = _mm_shuffle_epi32(both, 0xaa);
            cellb_blocks::put_1x_words_sse2<Mirror>(
                row + 4 * (Mirror ? 3 - i : i), width, p[0] << 8 | p[1], a0,
                _mm_xor_si128(a0, _mm_shuffle_epi32(both, 0x55)));
            cellb_blocks::put_1x_words_sse2<Mirror>(
                row + 4 * (Mirror ? 2 - i : i + 1), width, p[4] << 8 | p[5], b0,
                _mm_xor_si128(b0, _mm_shuffle_epi32(both, 0xff)));
        }
    }
};
#endif

#ifdef CELLB_HAVE_AVX2

// Two pixel rows of a cell per vector.
template <bool Mirror>
struct C24Cell1XWide {
    uint32_t* image;
    int width;
    int last_column;

    CELLB_AVX2 void operator()(int cx, int cy, unsigned mask, unsigned uv, unsigned yy) const
    {
        const int col = Mirror ? last_column - cx : cx;
        __m128i both = cell_colours(yy, uv);
        __m256i v0 = _mm256_broadcastd_epi32(both);
        __m256i vd = _mm256_xor_si256(v0, _mm256_broadcastd_epi32(_mm_srli_si128(both, 4)));
        cellb_blocks::put_1x_words_avx2<Mirror>(
            image + static_cast<ptrdiff_t>(cy) * 4 * width + col * 4, width, mask, v0, vd);
    }
};

// Two cells side by side, a row of both per vector: the left one in
// memory in the low half.
template <bool Mirror>
struct C24Cells2 : C24Cell1XWide<Mirror> {
    static constexpr int group_cells = 2;

    CELLB_AVX2 void group(int cx, int cy, const unsigned char* p) const
    {
        const int col = Mirror ? this->last_column - cx - 1 : cx;
        uint32_t* row = this->image + static_cast<ptrdiff_t>(cy) * 4 * this->width + col * 4;
        __m128i a = cell_colours(p[3], p[2]), b = cell_colours(p[7], p[6]);
        __m128i ma = _mm_set1_epi32(p[0] << 8 | p[1]), mb = _mm_set1_epi32(p[4] << 8 | p[5]);
        __m256i both = Mirror ? _mm256_set_m128i(a, b) : _mm256_set_m128i(b, a);
        __m256i m = Mirror ? _mm256_set_m128i(ma, mb) : _mm256_set_m128i(mb, ma);
        __m256i v0 = _mm256_shuffle_epi32(both, 0x00);
        __m256i vd = _mm256_xor_si256(v0, _mm256_shuffle_epi32(both, 0x55));
        __m256i bit =
            Mirror
                ? _mm256_setr_epi32(0x1000, 0x2000, 0x4000, 0x8000, 0x1000, 0x2000, 0x4000, 0x8000)
                : _mm256_setr_epi32(0x8000, 0x4000, 0x2000, 0x1000, 0x8000, 0x4000, 0x2000, 0x1000);
        for (int r = 0; r < 4; r++, row += this->width) {
            __m256i sel = _mm256_cmpeq_epi32(_mm256_and_si256(m, bit), bit);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row),
                                _mm256_xor_si256(v0, _mm256_and_si256(vd, sel)));
            bit = _mm256_srli_epi32(bit, 4);
        }
    }
};

// The permutes and bit tests of four cells side by side, for either
// direction: word 8s + 4j + c of the colour sums is colour j, channel c
// of the cell in memory slot s; word 4s + k of a row is that cell's
// column k, which tests its bit in the code's first two bytes as they lie
// in a little-endian word (rows 0 and 1 in the first byte).
// Per 128-bit lane, Y0 in words 0-3 and Y1 in 4-7 from the pair repeated.
struct alignas(64) YWords {
    unsigned char shuffle[64];
    YWords()
    {
        for (int b = 0; b < 64; b++)
            shuffle[b] = static_cast<unsigned char>((b & 8) / 4 + (b & 1));
    }
};
const YWords y_words;

inline int32_t word_at(const void* p)
{
    int32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

inline __m128i terms(unsigned uv)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(uvrgb4[uv]));
}

template <bool Mirror>
CELLB_AVX512 inline __m512i cells4_colours(const unsigned char* p);

// Where the half-size words take colour 0 and colour 1 from the colours
// of four cells: word 8Y + 2s + X is the cell in slot s.
struct alignas(64) HxColour {
    int32_t pick[2][16];
    HxColour()
    {
        for (int w = 0; w < 16; w++)
            for (int c = 0; c < 2; c++)
                pick[c][w] = 4 * ((w % 8) / 2) + c;
    }
};
const HxColour hx_colour;

// Four cells side by side, a row of all four per store: their eight
// colours made in one pass, one cell per 128-bit lane, each row picked
// from them by a mask register.
template <bool Mirror>
struct C24Cells4 : C24Cell1XWide<Mirror> {
    static constexpr int group_cells = 4;

    CELLB_AVX512 void group(int cx, int cy, const unsigned char* p) const
    {
        const ptrdiff_t width = this->width;
        const int col = Mirror ? this->last_column - cx - 3 : cx;
        const __mmask16 all = 0xffff;
        __m512i both = cells4_colours<Mirror>(p);
        cellb_blocks::put_4_cells_words<Mirror>(
            this->image + cy * 4 * width + col * 4, width, p,
            _mm512_maskz_shuffle_epi32(all, both, _MM_PERM_AAAA),
            _mm512_maskz_shuffle_epi32(all, both, _MM_PERM_BBBB));
    }
};

// The colours of four cells from their codes at p, the cell of memory
// slot s in 128-bit lane s: colour 0 in words 0 and 2 of each lane,
// colour 1 in 1 and 3.
template <bool Mirror>
CELLB_AVX512 inline __m512i cells4_colours(const unsigned char* p)
{
    using cellb_blocks::cell_lanes;
    const __mmask16 l0 = cell_lanes(0, Mirror), l1 = cell_lanes(1, Mirror);
    const __mmask16 l2 = cell_lanes(2, Mirror), l3 = cell_lanes(3, Mirror);
    // Y0, Y1 repeated over the lane, turned into four of each below;
    // the chrominance terms twice, as they stand.
    __m512i y = _mm512_maskz_set1_epi32(l0, word_at(yyrgb[p[3]]));
    y = _mm512_mask_set1_epi32(y, l1, word_at(yyrgb[p[7]]));
    y = _mm512_mask_set1_epi32(y, l2, word_at(yyrgb[p[11]]));
    y = _mm512_mask_set1_epi32(y, l3, word_at(yyrgb[p[15]]));
    __m512i c = _mm512_maskz_broadcast_i32x2(l0, terms(p[2]));
    c = _mm512_mask_broadcast_i32x2(c, l1, terms(p[6]));
    c = _mm512_mask_broadcast_i32x2(c, l2, terms(p[10]));
    c = _mm512_mask_broadcast_i32x2(c, l3, terms(p[14]));
    __m512i sum = _mm512_add_epi16(_mm512_shuffle_epi8(y, _mm512_load_si512(y_words.shuffle)), c);
    // Clamped by the saturating pack as for one cell.
    return _mm512_packus_epi16(_mm512_srai_epi16(sum, 4), sum);
}

#endif

struct C24Colours {
    typedef uint32_t Pixel;
    void operator()(unsigned uv, unsigned yy, uint32_t* c0, uint32_t* c1) const
    {
#ifdef __SSE2__
        __m128i both = cell_colours(yy, uv);
        *c0 = static_cast<uint32_t>(_mm_cvtsi128_si32(both));
        *c1 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(both, 4)));
#else
        *c0 = c24_pixel(yyrgb[yy][0], uvrgb[uv]);
        *c1 = c24_pixel(yyrgb[yy][1], uvrgb[uv]);
#endif
    }
};

#ifdef CELLB_HAVE_AVX2
// Four half-size cells side by side, both output rows of all four per
// vector.
template <bool Mirror>
struct C24Cells4Hx : cellb_blocks::TwoValueCell<C24Colours, DECODE_HX, Mirror> {
    static constexpr int group_cells = 4;

    CELLB_AVX512 void group(int cx, int cy, const unsigned char* p) const
    {
        const ptrdiff_t width = this->width;
        const int col = Mirror ? this->last_column - cx - 3 : cx;
        const __mmask16 all = 0xffff;
        const __m512i both = cells4_colours<Mirror>(p);
        cellb_blocks::put_4_cells_hx_words<Mirror>(
            this->image + cy * 2 * width + col * 2, width, p,
            _mm512_maskz_permutexvar_epi32(all, _mm512_load_si512(hx_colour.pick[0]), both),
            _mm512_maskz_permutexvar_epi32(all, _mm512_load_si512(hx_colour.pick[1]), both));
    }
};

// Two double-size cells side by side, an output row of both per store.
template <bool Mirror>
struct C24Cells2Double : cellb_blocks::TwoValueCell<C24Colours, DECODE_2X, Mirror> {
    static constexpr int group_cells = 2;

    CELLB_AVX512 void group(int cx, int cy, const unsigned char* p) const
    {
        const int col = Mirror ? this->last_column - cx - 1 : cx;
        cellb_blocks::put_2_cells_double_words<Mirror>(
            this->image + cy * 8 * this->width + col * 8, this->width, p,
            _mm_unpacklo_epi64(cell_colours(p[3], p[2]), cell_colours(p[7], p[6])));
    }
};
#endif

}  // namespace

// Full size is below, with its own kernels.
CELLB_TWO_VALUE_ROUTINE(decode_packet_QX_C24, DECODE_QX, false, C24Colours())
CELLB_TWO_VALUE_ROUTINE(decode_packet_QX_C24_m, DECODE_QX, true, C24Colours())
CELLB_TWO_VALUE_ROUTINE(decode_packet_HX_C24, DECODE_HX, false, C24Colours())
CELLB_TWO_VALUE_ROUTINE(decode_packet_HX_C24_m, DECODE_HX, true, C24Colours())

// Half size draws runs of four cells, double size of two, with AVX-512.
#define CELLB_C24_HX_DRAW(MIRROR) C24Cells4Hx<MIRROR>
#define CELLB_C24_2X_DRAW(MIRROR) C24Cells2Double<MIRROR>
CELLB_ZOOMED_KERNELS(C24, HX, CELLB_C24_HX_DRAW, uint32_t, C24Colours())
CELLB_TWO_VALUE_ROUTINE(decode_packet_2X_C24, DECODE_2X, false, C24Colours())
CELLB_TWO_VALUE_ROUTINE(decode_packet_2X_C24_m, DECODE_2X, true, C24Colours())

CELLB_ZOOMED_KERNELS(C24, 2X, CELLB_C24_2X_DRAW, uint32_t, C24Colours())
#undef CELLB_C24_HX_DRAW
#undef CELLB_C24_2X_DRAW

CELLB_FULL_SIZE_PAIR(C24)

// Kernel 0 writes word by word, 1 a row of a cell per SSE2 vector, two
// cells at a time in runs, 2 two rows of a cell or a row of two cells per
// AVX2 vector, 3 a row of four cells per
// AVX-512 vector; a build without an instruction set takes the one below.
template <int K, bool Mirror>
static void walk_1X_C24(uint32_t* words, int width, const unsigned char* payload, int length,
                        int cx, int cy, int cells_per_row, int cell_rows)
{
#ifdef CELLB_HAVE_AVX2
    if constexpr (K >= 3) {
        C24Cells4<Mirror> draw{{words, width, cells_per_row - 1}};
        cellb_blocks::walk_runs_avx512(payload, length, cx, cy, cells_per_row, cell_rows, draw);
        return;
    }
    if constexpr (K >= 2) {
        C24Cells2<Mirror> draw{{words, width, cells_per_row - 1}};
        cellb_blocks::walk_runs_avx2(payload, length, cx, cy, cells_per_row, cell_rows, draw);
        return;
    }
#endif
#ifdef __SSE2__
    if constexpr (K >= 1) {
        C24Cells4Sse2<Mirror> draw{{words, width, cells_per_row - 1}};
        cellb_walk_runs(payload, length, cx, cy, cells_per_row, cell_rows, draw);
        return;
    }
#endif
    C24Cell1X<false, Mirror> draw{words, width, cells_per_row - 1};
    cellb_walk(payload, length, cx, cy, cells_per_row, cell_rows, draw);
}

#define CELLB_C24_KERNEL(K, MIRROR)                                                                \
    template <>                                                                                    \
    void DecodeCellB::decode_packet_1X_with<DECODE_C24, K, MIRROR>(cellb_hdr * h,                  \
                                                                   unsigned char* p, int n)        \
    {                                                                                              \
        run_full_size(                                                                             \
            h, p, n, [&](unsigned char* picture, int width, int cx, int cy, int cells, int rows) { \
                walk_1X_C24<K, MIRROR>(reinterpret_cast<uint32_t*>(picture), width, p, n, cx, cy,  \
                                       cells, rows);                                               \
            });                                                                                    \
    }
CELLB_C24_KERNEL(0, false)
CELLB_C24_KERNEL(0, true)
CELLB_C24_KERNEL(1, false)
CELLB_C24_KERNEL(1, true)
CELLB_C24_KERNEL(2, false)
CELLB_C24_KERNEL(2, true)
CELLB_C24_KERNEL(3, false)
CELLB_C24_KERNEL(3, true)
#undef CELLB_C24_KERNEL
