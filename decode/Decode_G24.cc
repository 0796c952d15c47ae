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

CELLB_FULL_SIZE_PAIR(G24, 1)

void DecodeCellB::decode_packet_1X_G24_using(int level, bool mirrored, cellb_hdr* header,
                                             unsigned char* payload, int length)
{
#ifdef CELLB_HAVE_AVX2
    if (level >= 1 && cellb_blocks::avx2_available()) {
        run_full_size(header, payload, length,
                      [&](unsigned char* picture, int width, int cx, int cy, int cells, int rows) {
                          cellb_blocks::walk_avx2_either<G24Cell1XWide>(
                              mirrored, reinterpret_cast<uint32_t*>(picture), width, payload,
                              length, cx, cy, cells, rows);
                      });
        return;
    }
#endif
    if (mirrored)
        draw_two<G24Colours, DECODE_1X, true>(header, payload, length, G24Colours());
    else
        draw_two<G24Colours, DECODE_1X, false>(header, payload, length, G24Colours());
}
