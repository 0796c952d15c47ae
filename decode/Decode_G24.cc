// The 24-bit grey routines: the luminance as it comes in all three bytes.

#include "decode/CellB_yytable.h"
#include "decode/CellbBlocks.h"

namespace {

struct G24Colours {
    typedef uint32_t Pixel;
    void operator()(unsigned, unsigned yy, uint32_t* c0, uint32_t* c1) const
    {
        *c0 = static_cast<uint32_t>(cellb_y0(yy)) * 0x010101u;
        *c1 = static_cast<uint32_t>(cellb_y1(yy)) * 0x010101u;
    }
};

#ifdef CELLB_HAVE_AVX2

// Per luminance code both pixel words, Y0's in the low half: one load
// gives a cell's two values.
struct G24Pairs {
    int64_t both[256];
    G24Pairs()
    {
        for (int k = 0; k < 256; k++) {
            uint32_t c0, c1;
            G24Colours()(0, k, &c0, &c1);
            both[k] = static_cast<int64_t>(c0 | static_cast<uint64_t>(c1) << 32);
        }
    }
};
const G24Pairs g24_pairs;

// The 64-bit lanes of the i-th code's cell of four side by side, at full
// size (a 128-bit lane each) or half size (the two rows' halves).
constexpr __mmask8 pair_lanes(int zoom, int i, bool mirror)
{
    return static_cast<__mmask8>(zoom == DECODE_1X ? 3 << 2 * (mirror ? 3 - i : i)
                                                   : 0x11 << (mirror ? 3 - i : i));
}

// Both words of four cells from their codes at p, in the lanes of their
// slots at that zoom.
template <int Zoom, bool Mirror>
CELLB_AVX512 inline __m512i cells4_pairs(const unsigned char* p)
{
    __m512i both = _mm512_setzero_si512();
    for (int i = 0; i < 4; i++)
        both =
            _mm512_mask_set1_epi64(both, pair_lanes(Zoom, i, Mirror), g24_pairs.both[p[4 * i + 3]]);
    return both;
}

template <bool Mirror>
struct G24Cell1XWide {
    uint32_t* image;
    int width;
    int last_column;

    CELLB_AVX2 void operator()(int cx, int cy, unsigned mask, unsigned, unsigned yy) const
    {
        const int col = Mirror ? last_column - cx : cx;
        uint32_t c0, c1;
        G24Colours()(0, yy, &c0, &c1);
        cellb_blocks::put_1x_words_avx2<Mirror>(
            image + static_cast<ptrdiff_t>(cy) * 4 * width + col * 4, width, mask,
            _mm256_set1_epi32(static_cast<int>(c0)), _mm256_set1_epi32(static_cast<int>(c0 ^ c1)));
    }
};

// Four cells side by side, a row of all four per store.
template <bool Mirror>
struct G24Cells4 : G24Cell1XWide<Mirror> {
    static constexpr int group_cells = 4;

    CELLB_AVX512 void group(int cx, int cy, const unsigned char* p) const
    {
        const ptrdiff_t width = this->width;
        const int col = Mirror ? this->last_column - cx - 3 : cx;
        const __mmask16 all = 0xffff;
        const __m512i both = cells4_pairs<DECODE_1X, Mirror>(p);
        cellb_blocks::put_4_cells_words<Mirror>(
            this->image + cy * 4 * width + col * 4, width, p,
            _mm512_maskz_shuffle_epi32(all, both, _MM_PERM_AAAA),
            _mm512_maskz_shuffle_epi32(all, both, _MM_PERM_BBBB));
    }
};

// Four half-size cells side by side, both output rows per vector.
template <bool Mirror>
struct G24Cells4Hx : cellb_blocks::TwoValueCell<G24Colours, DECODE_HX, Mirror> {
    static constexpr int group_cells = 4;

    CELLB_AVX512 void group(int cx, int cy, const unsigned char* p) const
    {
        const ptrdiff_t width = this->width;
        const int col = Mirror ? this->last_column - cx - 3 : cx;
        const __mmask16 all = 0xffff;
        const __m512i both = cells4_pairs<DECODE_HX, Mirror>(p);
        cellb_blocks::put_4_cells_hx_words<Mirror>(
            this->image + cy * 2 * width + col * 2, width, p,
            _mm512_maskz_shuffle_epi32(all, both, _MM_PERM_CCAA),
            _mm512_maskz_shuffle_epi32(all, both, _MM_PERM_DDBB));
    }
};

// Two double-size cells side by side, an output row of both per store.
template <bool Mirror>
struct G24Cells2Double : cellb_blocks::TwoValueCell<G24Colours, DECODE_2X, Mirror> {
    static constexpr int group_cells = 2;

    CELLB_AVX512 void group(int cx, int cy, const unsigned char* p) const
    {
        const int col = Mirror ? this->last_column - cx - 1 : cx;
        cellb_blocks::put_2_cells_double_words<Mirror>(
            this->image + cy * 8 * this->width + col * 8, this->width, p,
            _mm_set_epi64x(g24_pairs.both[p[7]], g24_pairs.both[p[3]]));
    }
};

#endif

}  // namespace

// Full size is below, with its own kernel.
CELLB_TWO_VALUE_ROUTINE(decode_packet_QX_G24, DECODE_QX, false, G24Colours())
CELLB_TWO_VALUE_ROUTINE(decode_packet_QX_G24_m, DECODE_QX, true, G24Colours())
CELLB_TWO_VALUE_ROUTINE(decode_packet_HX_G24, DECODE_HX, false, G24Colours())
CELLB_TWO_VALUE_ROUTINE(decode_packet_HX_G24_m, DECODE_HX, true, G24Colours())

// Half size draws runs of four cells with AVX-512.
#define CELLB_G24_HX_DRAW(MIRROR) G24Cells4Hx<MIRROR>
CELLB_ZOOMED_KERNELS(G24, HX, CELLB_G24_HX_DRAW, uint32_t, G24Colours())
#undef CELLB_G24_HX_DRAW
CELLB_TWO_VALUE_ROUTINE(decode_packet_2X_G24, DECODE_2X, false, G24Colours())
CELLB_TWO_VALUE_ROUTINE(decode_packet_2X_G24_m, DECODE_2X, true, G24Colours())

// Double size draws runs of two cells with AVX-512.
#define CELLB_G24_2X_DRAW(MIRROR) G24Cells2Double<MIRROR>
CELLB_ZOOMED_KERNELS(G24, 2X, CELLB_G24_2X_DRAW, uint32_t, G24Colours())
#undef CELLB_G24_2X_DRAW

CELLB_FULL_SIZE_PAIR(G24)

// Kernel 0 is the shared two-value block, 1 two rows per AVX2 vector, 2
// a row of four cells per AVX-512 vector.
#define CELLB_G24_KERNEL(MIRROR)                                                            \
    template <>                                                                             \
    void DecodeCellB::decode_packet_1X_with<DECODE_G24, 0, MIRROR>(cellb_hdr * h,           \
                                                                   unsigned char* p, int n) \
    {                                                                                       \
        draw_two<G24Colours, DECODE_1X, MIRROR>(h, p, n, G24Colours());                     \
    }
CELLB_G24_KERNEL(false)
CELLB_G24_KERNEL(true)
#undef CELLB_G24_KERNEL

#ifdef CELLB_HAVE_AVX2
template <int K, bool Mirror>
static void walk_1X_G24_wide(unsigned char* picture, int width, const unsigned char* payload,
                             int length, int cx, int cy, int cells, int rows)
{
    uint32_t* words = reinterpret_cast<uint32_t*>(picture);
    if constexpr (K >= 2) {
        G24Cells4<Mirror> draw{{words, width, cells - 1}};
        cellb_blocks::walk_runs_avx512(payload, length, cx, cy, cells, rows, draw);
    } else {
        G24Cell1XWide<Mirror> draw{words, width, cells - 1};
        cellb_blocks::walk_avx2(payload, length, cx, cy, cells, rows, draw);
    }
}

#define CELLB_G24_WIDE(K, MIRROR)                                                                  \
    template <>                                                                                    \
    void DecodeCellB::decode_packet_1X_with<DECODE_G24, K, MIRROR>(cellb_hdr * h,                  \
                                                                   unsigned char* p, int n)        \
    {                                                                                              \
        run_full_size(                                                                             \
            h, p, n, [&](unsigned char* picture, int width, int cx, int cy, int cells, int rows) { \
                walk_1X_G24_wide<K, MIRROR>(picture, width, p, n, cx, cy, cells, rows);            \
            });                                                                                    \
    }
#else
#define CELLB_G24_WIDE(K, MIRROR)                                                           \
    template <>                                                                             \
    void DecodeCellB::decode_packet_1X_with<DECODE_G24, K, MIRROR>(cellb_hdr * h,           \
                                                                   unsigned char* p, int n) \
    {                                                                                       \
        decode_packet_1X_with<DECODE_G24, 0, MIRROR>(h, p, n);                              \
    }
#endif
CELLB_G24_WIDE(1, false)
CELLB_G24_WIDE(1, true)
CELLB_G24_WIDE(2, false)
CELLB_G24_WIDE(2, true)
#undef CELLB_G24_WIDE
