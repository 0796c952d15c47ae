/*
 * Works out by brute force what a payload should draw, one output pixel at a time. The walk over
 * the payload calls a drawing lambda with a cell's place, mask and colour codes; the lambda picks
 * a mask pixel for each output pixel, turns it into a value of the format and stores it.
 */
#include "decode/tests/CellbReference.h"

#include <cstddef>

#include "decode/CellB_uvtable.h"
#include "decode/CellB_yytable.h"
#include "decode/CellbRgbTables.h"
#include "decode/CellbWalk.h"
#include "decode/DitherTables.h"

namespace {

int clamp(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

const int block[4] = {1, 2, 4, 8};

}  // namespace

int CellbReference::out_width() const
{
    return zoom == DECODE_2X ? src_width * 2 : src_width * block[zoom] / 4;
}

int CellbReference::out_height() const
{
    return zoom == DECODE_2X ? src_height * 2 : src_height * block[zoom] / 4;
}

std::vector<int> CellbReference::decode(const unsigned char* payload, int length, int x,
                                        int y) const
{
    std::vector<int> out(static_cast<size_t>(out_width()) * out_height(), -1);
    const int b = block[zoom], cpr = src_width / 4, W = out_width();
    auto draw = [&](int cx, int cy, unsigned mask, unsigned uv, unsigned yy) {
        // The high byte is U, the low byte V; a code past the end of the table takes the neutral
        // 128 for both.
        int entry = uv < CELLB_UV_ENTRIES ? CellB_uvtable[uv] : 0x8080;
        int u = entry >> 8, v = entry & 0xff;
        for (int oy = 0; oy < b; oy++)
            for (int ox = 0; ox < b; ox++) {
                // The cell pixel shown and, for the palette, its dither place.
                int sc, sr, dr, dc;
                // At half size the palette format shows columns 2 and 3 of rows 0 and 1, the
                // others columns 0 and 2 of rows 0 and 2.
                switch (zoom) {
                case DECODE_QX:
                    sc = format == DECODE_P8 ? 3 : 0;
                    sr = 0;
                    break;
                case DECODE_HX:
                    sc = format == DECODE_P8 ? 2 + ox : 2 * ox;
                    sr = format == DECODE_P8 ? oy : 2 * oy;
                    break;
                case DECODE_1X:
                    sc = ox;
                    sr = oy;
                    break;
                default:
                    sc = ox / 2;
                    sr = oy / 2;
                }
                // At double size the dither matrix follows the output pixels: ox 5 shows mask
                // column 2 but dithers at column 1.
                dr = zoom == DECODE_2X ? oy % 4 : sr;
                dc = zoom == DECODE_2X ? ox % 4 : sc;
                // Bit 15 is the top left pixel; row 1, column 2 is bit 9.
                int one = (mask >> (15 - 4 * sr - sc)) & 1;
                int lum = one ? cellb_y1(yy) : cellb_y0(yy);
                int value = 0;
                switch (format) {
                case DECODE_C24: {
                    // The terms are scaled by 16 and may sum below zero: for chrominance 100 and
                    // luminance 0, green is 298 - 400 = -102, shifted to -7 and clamped to 0.
                    int a = yyrgb[yy][one];
                    value = clamp((a + uvrgb[uv][0]) >> 4) | clamp((a + uvrgb[uv][1]) >> 4) << 8 |
                            clamp((a + uvrgb[uv][2]) >> 4) << 16;
                    break;
                }
                case DECODE_G24:
                    value = lum;
                    break;
                case DECODE_S8:
                    value = lum & 0xfe;
                    break;
                case DECODE_G8:
                    value = lum >> gray_shift;
                    break;
                case DECODE_P8:
                    value = DitherTables::ydithertable[dr][dc][lum] +
                            DitherTables::udithertable[dr][dc][u] +
                            DitherTables::vdithertable[dr][dc][v];
                    break;
                case DECODE_M1: {
                    const uint16_t* m = DitherTables::monodither[yy];
                    value = ((one ? m[1] : m[0]) >> (15 - 4 * sr - sc)) & 1;
                    break;
                }
                case DECODE_NONE:
                    break;
                }
                // Mirroring reverses the cells and the pixels in them: with 4 cells of 4 pixels,
                // column 0 goes to 3 * 4 + 3 = 15. The dither place is already chosen, so the
                // pattern is mirrored too.
                int col = mirror ? (cpr - 1 - cx) * b + (b - 1 - ox) : cx * b + ox;
                out[static_cast<size_t>(cy * b + oy) * W + col] = value;
            }
    };
    cellb_walk(payload, length, x / 4, y / 4, cpr, src_height / 4, draw);
    return out;
}
