/*
 * Fills the fixed-point tables that turn CellB codes into RGB with one addition per colour
 * channel: a luminance term from build_yyrgb plus a chrominance term from build_uvrgb gives the
 * channel value times 16. Both run once during static initialisation, and either can be rebuilt
 * alone because neither reads the other's table.
 */
#include "decode/CellbRgbTables.h"

#include <cmath>
#include <cstdint>

#include "decode/CellB_uvtable.h"
#include "decode/CellB_yytable.h"

int16_t yyrgb[256][2];
int16_t uvrgb[256][3];
alignas(8) int16_t uvrgb4[256][4];

namespace {

int16_t gamma_y(int y, double gamma)
{
    double corrected = 220.0 * std::pow((y - 16) / 220.0, 1.0 / gamma) + 16.0;
    if (corrected > 255.0)
        corrected = 255.0;
    // Black, y = 16, becomes 16 * 1.16438 * 16 = 298.08, stored as 298; the cap of 255 becomes
    // 4750.
    return static_cast<int16_t>(corrected * 1.16438 * 16.0);
}

// Built before any decoder can run, so a decoder never sees zero tables.
struct BuildAtStart {
    BuildAtStart()
    {
        build_yyrgb(1.5);
        build_uvrgb();
    }
} build_at_start;

}  // namespace

void build_yyrgb(double gamma)
{
    for (int k = 0; k < 256; k++) {
        // Luminances below 16 would take the root of a negative number.
        int y0 = cellb_y0(k) < 16 ? 16 : cellb_y0(k);
        int y1 = cellb_y1(k) < 16 ? 16 : cellb_y1(k);
        yyrgb[k][0] = gamma_y(y0, gamma);
        yyrgb[k][1] = gamma_y(y1, gamma);
    }
}

void build_uvrgb(int red_byte, int green_byte, int blue_byte)
{
    for (int c = 0; c < 256; c++) {
        uint16_t entry = c < CELLB_UV_ENTRIES ? CellB_uvtable[c] : 0x8080;
        float u = static_cast<float>(entry >> 8);
        float v = static_cast<float>(entry & 0xff);
        // With u = v = 128 each term is about -18.63, stored as -298, which cancels the 298 of
        // black.
        float r = 1.59603f * v - 222.922f;
        float g = -0.812732f * v - 0.393173f * u + 135.726f;
        float b = 2.01723f * u - 276.836f;
        uvrgb[c][red_byte] = static_cast<int16_t>(r * 16.0f);
        uvrgb[c][green_byte] = static_cast<int16_t>(g * 16.0f);
        uvrgb[c][blue_byte] = static_cast<int16_t>(b * 16.0f);
        for (int i = 0; i < 3; i++)
            uvrgb4[c][i] = uvrgb[c][i];
        uvrgb4[c][3] = INT16_MIN;
    }
}
