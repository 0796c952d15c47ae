// The 24-bit colour routines.

#include <cstddef>

#include "decode/CellbRgbTables.h"
#include "decode/CellbWalk.h"
#include "decode/DecodeCellB.h"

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

// Per nibble of a bitmask row, all-ones in the words whose bit is set,
// leftmost pixel from the nibble's most significant bit.
struct alignas(16) LaneSelect {
    uint32_t lane[16][4];
    LaneSelect()
    {
        for (int n = 0; n < 16; n++)
            for (int i = 0; i < 4; i++)
                lane[n][i] = (n >> (3 - i)) & 1 ? 0xffffffffu : 0;
    }
};
const LaneSelect lane_select;

template <bool Vector>
struct C24Cell1X {
    uint32_t* image;
    int width;

    void operator()(int cx, int cy, unsigned mask, unsigned uv, unsigned yy) const
    {
        const int16_t* c = uvrgb[uv];
        uint32_t c0 = c24_pixel(yyrgb[yy][0], c);
        uint32_t diff = c0 ^ c24_pixel(yyrgb[yy][1], c);
        uint32_t* row = image + static_cast<ptrdiff_t>(cy) * 4 * width + cx * 4;
#ifdef __SSE2__
        if (Vector) {
            __m128i v0 = _mm_set1_epi32(static_cast<int>(c0));
            __m128i vd = _mm_set1_epi32(static_cast<int>(diff));
            for (int r = 0; r < 4; r++, row += width) {
                unsigned n = (mask >> (12 - 4 * r)) & 15;
                __m128i sel = _mm_load_si128(reinterpret_cast<const __m128i*>(lane_select.lane[n]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row),
                                 _mm_xor_si128(v0, _mm_and_si128(vd, sel)));
            }
            return;
        }
#endif
        for (int r = 0; r < 4; r++, row += width) {
            unsigned n = (mask >> (12 - 4 * r)) & 15;
            for (int i = 0; i < 4; i++)
                row[i] = c0 ^ (diff & lane_select.lane[n][i]);
        }
    }
};

}  // namespace

template <bool Vector>
void DecodeCellB::decode_1X_C24(cellb_hdr* header, unsigned char* payload, int length)
{
    int cx, cy;
    if (!draw_area(header, payload, length, &cx, &cy))
        return;
    C24Cell1X<Vector> draw{reinterpret_cast<uint32_t*>(image), src_width};
    cellb_walk(payload, length, cx, cy, src_width / 4, src_height / 4, draw);
}

void DecodeCellB::decode_packet_1X_C24(cellb_hdr* header, unsigned char* payload, int length)
{
    decode_1X_C24<true>(header, payload, length);
}

void DecodeCellB::decode_packet_1X_C24_plain(cellb_hdr* header, unsigned char* payload, int length)
{
    decode_1X_C24<false>(header, payload, length);
}
