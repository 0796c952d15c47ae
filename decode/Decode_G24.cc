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

#endif

}  // namespace

// Full size is below, with its own kernel.
CELLB_TWO_VALUE_ROUTINE(decode_packet_QX_G24, DECODE_QX, false, G24Colours())
CELLB_TWO_VALUE_ROUTINE(decode_packet_QX_G24_m, DECODE_QX, true, G24Colours())
CELLB_TWO_VALUE_ROUTINE(decode_packet_HX_G24, DECODE_HX, false, G24Colours())
CELLB_TWO_VALUE_ROUTINE(decode_packet_HX_G24_m, DECODE_HX, true, G24Colours())
CELLB_TWO_VALUE_ROUTINE(decode_packet_2X_G24, DECODE_2X, false, G24Colours())
CELLB_TWO_VALUE_ROUTINE(decode_packet_2X_G24_m, DECODE_2X, true, G24Colours())

CELLB_FULL_SIZE_PAIR(G24)

// Kernel 0 is the shared two-value block, 1 two rows per AVX2 vector.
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
template <bool Mirror>
static void walk_1X_G24_wide(unsigned char* picture, int width, const unsigned char* payload,
                             int length, int cx, int cy, int cells, int rows)
{
    G24Cell1XWide<Mirror> draw{reinterpret_cast<uint32_t*>(picture), width, cells - 1};
    cellb_blocks::walk_avx2(payload, length, cx, cy, cells, rows, draw);
}

#define CELLB_G24_WIDE(MIRROR)                                                                     \
    template <>                                                                                    \
    void DecodeCellB::decode_packet_1X_with<DECODE_G24, 1, MIRROR>(cellb_hdr * h,                  \
                                                                   unsigned char* p, int n)        \
    {                                                                                              \
        run_full_size(                                                                             \
            h, p, n, [&](unsigned char* picture, int width, int cx, int cy, int cells, int rows) { \
                walk_1X_G24_wide<MIRROR>(picture, width, p, n, cx, cy, cells, rows);               \
            });                                                                                    \
    }
#else
#define CELLB_G24_WIDE(MIRROR)                                                              \
    template <>                                                                             \
    void DecodeCellB::decode_packet_1X_with<DECODE_G24, 1, MIRROR>(cellb_hdr * h,           \
                                                                   unsigned char* p, int n) \
    {                                                                                       \
        decode_packet_1X_with<DECODE_G24, 0, MIRROR>(h, p, n);                              \
    }
#endif
CELLB_G24_WIDE(false)
CELLB_G24_WIDE(true)
#undef CELLB_G24_WIDE
