/*
 * Fills the shared dither tables in two dependent stages and one separate one. init_dither turns
 * the caller's level lists into a choice for each component value at each matrix position, kept
 * both as single bytes and as packed rows. init_dither_masks combines those packed rows by
 * codebook code, so it has to run after init_dither, and again whenever the levels change.
 * init_monodither reads only the luminance codes and its own matrix, so it can run at any point.
 */
#include "decode/DitherTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "decode/CellB_uvtable.h"
#include "decode/CellB_yytable.h"

// Each matrix holds the odd numbers 1 to 31 once, so its sixteen thresholds are spread evenly over
// a gap measured in 32nds.
const unsigned char DitherTables::ypattern[4][4] = {
    {1, 17, 5, 21}, {25, 9, 29, 13}, {7, 23, 3, 19}, {31, 15, 27, 11}};
const unsigned char DitherTables::upattern[4][4] = {
    {3, 19, 7, 23}, {27, 11, 31, 15}, {5, 21, 1, 17}, {29, 13, 25, 9}};
const unsigned char DitherTables::vpattern[4][4] = {
    {23, 7, 17, 1}, {15, 31, 9, 25}, {19, 3, 21, 5}, {11, 27, 13, 29}};
const unsigned char DitherTables::monodithmtx[4][4] = {
    {1, 17, 5, 21}, {25, 9, 29, 13}, {7, 23, 3, 19}, {31, 15, 27, 11}};

unsigned char DitherTables::ydithertable[4][4][256];
unsigned char DitherTables::udithertable[4][4][256];
unsigned char DitherTables::vdithertable[4][4][256];
uint32_t DitherTables::iydither[256][4];
uint32_t DitherTables::iudither[256][4];
uint32_t DitherTables::ivdither[256][4];
uint32_t DitherTables::uvdither[256][4];
uint32_t DitherTables::yydither[256][4];
uint16_t DitherTables::monodither[256][2];
alignas(16) unsigned char DitherTables::ylanes[256][2][16];
alignas(16) unsigned char DitherTables::uvlanes[256][16];
bool DitherTables::lanes_exact = false;

namespace {

// The level index chosen for x at one matrix position.
int choose(const int* q, int n, int x, int threshold)
{
    // q must ascend. The loop counts the levels at or below x, and the two tests after it clamp
    // values outside the list to its first or last level.
    int i = 0;
    while (i < n && x >= q[i])
        i++;
    if (i == 0)
        return 0;
    if (i == n)
        return n - 1;
    // Goes up when x's share of the gap exceeds the threshold. Between levels 100 and 132, x = 110
    // compares 320 with 32 * threshold, so the five positions with thresholds 1 to 9 take 132 and
    // the other eleven 100.
    return 32 * (x - q[i - 1]) > threshold * (q[i] - q[i - 1]) ? i : i - 1;
}

void build(unsigned char table[4][4][256], uint32_t packed[256][4],
           const unsigned char pattern[4][4], const int* q, int n, int offset, int scale)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            for (int v = 0; v < 256; v++)
                table[r][c][v] =
                    static_cast<unsigned char>(choose(q, n, v - offset, pattern[r][c]) * scale);
    for (int v = 0; v < 256; v++)
        for (int r = 0; r < 4; r++) {
            unsigned char b[4] = {table[r][0][v], table[r][1][v], table[r][2][v], table[r][3][v]};
            packed[v][r] = DitherTables::pack(b);
        }
}

}  // namespace

uint32_t DitherTables::pack(const unsigned char b[4])
{
    uint32_t w;
    std::memcpy(&w, b, 4);
    return w;
}

void DitherTables::unpack(uint32_t w, unsigned char b[4])
{
    std::memcpy(b, &w, 4);
}

void DitherTables::init_dither(const int* yq, int ylevels, const int* uq, int ulevels,
                               const int* vq, int vlevels)
{
    // The scales make the sum a mixed-radix number. With 8 Y, 5 U and 5 V levels, U steps by 8 and
    // V by 40, and the highest sum is 7 + 32 + 160 = 199. The offset of 128 means U and V levels
    // are given as signed values around 0.
    build(ydithertable, iydither, ypattern, yq, ylevels, 0, 1);
    build(udithertable, iudither, upattern, uq, ulevels, 128, ylevels);
    build(vdithertable, ivdither, vpattern, vq, vlevels, 128, ylevels * ulevels);
}

void DitherTables::init_dither_masks()
{
    for (int c = 0; c < 256; c++) {
        int entry = c < CELLB_UV_ENTRIES ? CellB_uvtable[c] : 0x8080;
        // U is the entry's high byte, V its low one. One addition serves four columns, which holds
        // only while no byte sum passes 255.
        for (int r = 0; r < 4; r++)
            uvdither[c][r] = iudither[entry >> 8][r] + ivdither[entry & 0xff][r];
    }
    // Y levels stay below 16, so the shift keeps within each byte.
    for (int k = 0; k < 256; k++)
        for (int r = 0; r < 4; r++)
            yydither[k][r] = (iydither[cellb_y0(k)][r] << 4) + iydither[cellb_y1(k)][r];
    // Up to level 7 the packed sum of a level and its neighbour's stays
    // within its byte; an index above 255 would carry into the next one.
    int top_level = 0, top_uv = 0;
    for (int k = 0; k < 256; k++)
        for (int j = 0; j < 16; j++) {
            // Byte 6, for example, is pixel 9: row 2, column 1.
            const int pixel = 15 - j;
            unsigned char yb[4], uvb[4];
            unpack(yydither[k][pixel / 4], yb);
            unpack(uvdither[k][pixel / 4], uvb);
            const unsigned y = yb[pixel % 4], uv = uvb[pixel % 4];
            ylanes[k][0][j] = static_cast<unsigned char>(y >> 4);
            ylanes[k][1][j] = static_cast<unsigned char>(y & 15);
            uvlanes[k][j] = static_cast<unsigned char>(uv);
            top_level = std::max(top_level, static_cast<int>(std::max(y >> 4, y & 15)));
            top_uv = std::max(top_uv, static_cast<int>(uv));
        }
    // The two maxima may come from different codes, so this tests the worst pairing.
    lanes_exact = top_level <= 7 && top_level + top_uv <= 255;
}

void DitherTables::init_monodither(double gamma, int dark_is_one)
{
    for (int k = 0; k < 256; k++)
        for (int which = 0; which < 2; which++) {
            int y = which ? cellb_y1(k) : cellb_y0(k);
            // Below 16 the root of a negative number would be taken.
            double base = y < 16 ? 0.0 : (y - 16) / 220.0;
            // At t = 0 all sixteen positions are dark, from 32 up none. With gamma 1, y = 126
            // gives t = 16, and the eight thresholds from 17 up are dark.
            int t = static_cast<int>(32.0 * std::pow(base, 1.0 / gamma));
            unsigned pattern = 0;
            for (int m = 0; m < 16; m++)
                pattern = pattern << 1 | (t <= monodithmtx[m / 4][m % 4] ? 1u : 0u);
            if (!dark_is_one)
                pattern ^= 0xffff;
            monodither[k][which] = static_cast<uint16_t>(pattern);
        }
}
