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
// Both colours of a cell, colour0 in the low word and colour1 in the next:
// the saturating pack is the clamp.
inline __m128i cell_colours(unsigned yy, unsigned uv)
{
    int32_t pair;
    std::memcpy(&pair, yyrgb[yy], 4);
    __m128i y = _mm_cvtsi32_si128(pair);
    y = _mm_unpacklo_epi16(y, y);
    y = _mm_unpacklo_epi32(y, y);
    __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(uvrgb4[uv]));
    c = _mm_unpacklo_epi64(c, c);
    return _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(y, c), 4), c);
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
            __m128i vd = _mm_xor_si128(v0, _mm_shuffle_epi32(both, 0x55));
            // Each word tests its own bit of the mask: row r, column i is
            // bit 15 - 4r - i, or 12 - 4r + i mirrored.
            __m128i m = _mm_set1_epi32(static_cast<int>(mask));
            __m128i bit = Mirror ? _mm_setr_epi32(0x1000, 0x2000, 0x4000, 0x8000)
                                 : _mm_setr_epi32(0x8000, 0x4000, 0x2000, 0x1000);
            for (int r = 0; r < 4; r++, row += width) {
                __m128i sel = _mm_cmpeq_epi32(_mm_and_si128(m, bit), bit);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row),
                                 _mm_xor_si128(v0, _mm_and_si128(vd, sel)));
                bit = _mm_srli_epi32(bit, 4);
            }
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

}  // namespace

// Full size is below, with its own kernels.
CELLB_TWO_VALUE_ROUTINE(decode_packet_QX_C24, DECODE_QX, false, C24Colours())
CELLB_TWO_VALUE_ROUTINE(decode_packet_QX_C24_m, DECODE_QX, true, C24Colours())
CELLB_TWO_VALUE_ROUTINE(decode_packet_HX_C24, DECODE_HX, false, C24Colours())
CELLB_TWO_VALUE_ROUTINE(decode_packet_HX_C24_m, DECODE_HX, true, C24Colours())
CELLB_TWO_VALUE_ROUTINE(decode_packet_2X_C24, DECODE_2X, false, C24Colours())
CELLB_TWO_VALUE_ROUTINE(decode_packet_2X_C24_m, DECODE_2X, true, C24Colours())

CELLB_FULL_SIZE_PAIR(C24)

// Kernel 0 writes word by word, 1 a row per SSE2 vector, 2 two rows per
// AVX2 vector; a build without an instruction set takes the one below.
template <int K, bool Mirror>
static void walk_1X_C24(uint32_t* words, int width, const unsigned char* payload, int length,
                        int cx, int cy, int cells_per_row, int cell_rows)
{
#ifdef CELLB_HAVE_AVX2
    if constexpr (K >= 2) {
        C24Cell1XWide<Mirror> draw{words, width, cells_per_row - 1};
        cellb_blocks::walk_avx2(payload, length, cx, cy, cells_per_row, cell_rows, draw);
        return;
    }
#endif
    C24Cell1X<(K >= 1), Mirror> draw{words, width, cells_per_row - 1};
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
#undef CELLB_C24_KERNEL
