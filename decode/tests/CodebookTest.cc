/*
 * Pins the codebooks and the colour terms built from them to known values. The codebook tests read
 * constant tables, while the RgbTables tests rebuild yyrgb, which other code shares, for the gamma
 * they need.
 */
#include <gtest/gtest.h>

#include "decode/CellB_uvtable.h"
#include "decode/CellB_yytable.h"
#include "decode/CellbRgbTables.h"

namespace {

TEST(Codebook, LuminancePairsAreOrderedAndMirrored)
{
    EXPECT_EQ(CellB_yytable[0], 0x1014);
    EXPECT_EQ(CellB_yytable[63], 0x585C);
    EXPECT_EQ(CellB_yytable[127], 0xE0F0);
    // Codes 128 and up hold the pairs of the lower half with their two levels swapped.
    for (int k = 0; k < 128; k++) {
        EXPECT_LT(cellb_y0(k), cellb_y1(k)) << k;
        EXPECT_EQ(cellb_y0(k + 128), cellb_y1(k)) << k;
        EXPECT_EQ(cellb_y1(k + 128), cellb_y0(k)) << k;
    }
}

TEST(Codebook, ChrominanceEntries)
{
    EXPECT_EQ(CellB_uvtable[0], 0x1010);
    EXPECT_EQ(CellB_uvtable[100], 0x8884);
    EXPECT_EQ(CellB_uvtable[175], 0xA080);
    EXPECT_EQ(CellB_uvtable[251], 0xF0F0);
    // Every entry lies on the 4-level grid the encoder's tables rely on.
    for (int c = 0; c < CELLB_UV_ENTRIES; c++)
        EXPECT_EQ(CellB_uvtable[c] & 0x0303, 0) << c;
}

class RgbTables : public ::testing::Test {
protected:
    // The table is global, so a test that builds it for another gamma must not leave it that way
    // for the next one.
    void TearDown() override { build_yyrgb(1.5); }
};

TEST_F(RgbTables, CheckValuesAtGamma15)
{
    build_yyrgb(1.5);
    build_uvrgb();
    // Gamma leaves 16 alone, 16 * 1.16438 * 16 = 298, but lifts the 20 of the same pair from 372
    // to 581.
    EXPECT_EQ(yyrgb[0][0], 298);
    EXPECT_EQ(yyrgb[0][1], 581);
    EXPECT_EQ(yyrgb[128][0], 581);  // the swapped pair
    const int16_t code0[3] = {-3158, 1862, -3912};
    const int16_t code100[3] = {-195, -400, -39};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(uvrgb[0][i], code0[i]) << i;
        EXPECT_EQ(uvrgb[100][i], code100[i]) << i;
    }
}

TEST_F(RgbTables, GammaOneLeavesLuminance)
{
    build_yyrgb(1.0);
    for (int k = 0; k < 256; k++) {
        EXPECT_EQ(yyrgb[k][0], static_cast<int16_t>(cellb_y0(k) * 1.16438 * 16.0)) << k;
        EXPECT_EQ(yyrgb[k][1], static_cast<int16_t>(cellb_y1(k) * 1.16438 * 16.0)) << k;
    }
}

TEST_F(RgbTables, CodesWithoutEntryAreGrey)
{
    for (int c = CELLB_UV_ENTRIES; c < 256; c++) {
        // U = V = 128: the terms that leave a grey pixel.
        int y = yyrgb[60][0];
        int r = (y + uvrgb[c][0]) >> 4, g = (y + uvrgb[c][1]) >> 4, b = (y + uvrgb[c][2]) >> 4;
        // The shift rounds each sum down by itself, so the channels of a grey pixel may differ by
        // one.
        EXPECT_LE(std::abs(r - g), 1) << c;
        EXPECT_LE(std::abs(g - b), 1) << c;
    }
}

}  // namespace
