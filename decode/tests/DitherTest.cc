// The dither tables and the fill routines, on plain buffers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "decode/CellB_yytable.h"
#include "decode/DitherTables.h"
#include "decode/ImageFill.h"
#include "decode/XWindow.h"

namespace {

// Builds the shared dither tables anew before each test, so no test depends on what another left
// in them.
class Dither : public ::testing::Test {
protected:
    // The tables of the 8 x 5 x 5 cube, as a colour install builds them.
    void SetUp() override
    {
        XWindow::release_display();
        XWindow::init_yuv_quantizers();
        yq = {21, 51, 81, 111, 141, 171, 201, 231};
        // U and V levels are offsets from neutral: 0 stands for the sample value 128, and -100 for
        // 28.
        uvq = {-100, -50, 0, 50, 100};
        DitherTables::init_dither(yq.data(), 8, uvq.data(), 5, uvq.data(), 5);
        DitherTables::init_dither_masks();
    }
    static int ylevel(int r, int c, int y) { return DitherTables::ydithertable[r][c][y]; }
    std::vector<int> yq, uvq;
};

TEST_F(Dither, LevelsSaturateAndSplitByTheMatrix)
{
    int ones = 0;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            // Values at or below the first level give 0 and those at or above the last give 7,
            // wherever the pixel lies in the matrix.
            EXPECT_EQ(ylevel(r, c, 21), 0);
            EXPECT_EQ(ylevel(r, c, 0), 0);
            EXPECT_EQ(ylevel(r, c, 231), 7);
            EXPECT_EQ(ylevel(r, c, 255), 7);
            // Half way between the first two levels.
            EXPECT_EQ(ylevel(r, c, 36), DitherTables::ypattern[r][c] < 16 ? 1 : 0) << r << c;
            // Half way between two levels, half of the 16 places must round up, hence the total of
            // 8.
            ones += ylevel(r, c, 36);
            // U and V come scaled for the palette index.
            EXPECT_EQ(DitherTables::udithertable[r][c][255], 4 * 8);
            EXPECT_EQ(DitherTables::vdithertable[r][c][255], 4 * 40);
        }
    EXPECT_EQ(ones, 8);
}

TEST_F(Dither, PackedWordsHoldColumnsInMemoryOrder)
{
    for (int r = 0; r < 4; r++) {
        unsigned char b[4];
        // Unpacking goes by memory order, so the test does not depend on the byte order of the
        // machine.
        DitherTables::unpack(DitherTables::iydither[36][r], b);
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(b[c], ylevel(r, c, 36)) << r << c;
    }
    // Luminance code 0 lies below the first level: all zero.
    for (int r = 0; r < 4; r++)
        EXPECT_EQ(DitherTables::yydither[0][r], 0u);
    // Y0 in the upper nibble, Y1 in the lower; code 127 is (224, 240).
    unsigned char b[4];
    DitherTables::unpack(DitherTables::yydither[127][0], b);
    // 240 lies above the last level, but 224 falls between 201 and 231 and reaches 7 only through
    // its place in the matrix.
    EXPECT_EQ(b[0], 7 << 4 | 7);
}

TEST_F(Dither, CodesWithoutEntryDitherAsNeutral)
{
    for (int c = 252; c < 256; c++)
        for (int r = 0; r < 4; r++)
            EXPECT_EQ(DitherTables::uvdither[c][r],
                      DitherTables::iudither[128][r] + DitherTables::ivdither[128][r]);
}

TEST(MonoDither, LightAndDarkEnds)
{
    // A set bit means a dark pixel here, one bit for each of the 16 pixels of a cell.
    DitherTables::init_monodither(1.0);
    // Code 0 is (16, 20): 16 all dark.
    EXPECT_EQ(DitherTables::monodither[0][0], 0xffff);
    // Code 127 is (224, 240): 240 is past 236, all light.
    EXPECT_EQ(DitherTables::monodither[127][1], 0x0000);
    // A flipped server gets the opposite bits.
    DitherTables::init_monodither(1.0, 0);
    EXPECT_EQ(DitherTables::monodither[0][0], 0x0000);
}

// Makes Y, U and V bytes for each pixel. Y moves in steps of 37 modulo 220, so it does not repeat
// within 220 pixels and a misplaced pixel shows in a small picture.
std::vector<unsigned char> yuv_ramp(int w, int h)
{
    std::vector<unsigned char> p(static_cast<size_t>(w) * h * 3);
    for (int i = 0; i < w * h; i++) {
        p[3 * i] = static_cast<unsigned char>(16 + (i * 37) % 220);
        p[3 * i + 1] = static_cast<unsigned char>(100 + i % 50);
        p[3 * i + 2] = static_cast<unsigned char>(90 + i % 70);
    }
    return p;
}

TEST(ImageFill, MirroredRowsAreReversed)
{
    const int w = 5, h = 3;
    std::vector<unsigned char> yuv = yuv_ramp(w, h);
    std::vector<unsigned char> a(w * h * 4), b(w * h * 4);
    ImageFill::c24(a.data(), yuv.data(), w, h, 0, 1.5, 0, 1, 2);
    ImageFill::c24(b.data(), yuv.data(), w, h, 1, 1.5, 0, 1, 2);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int k = 0; k < 4; k++)
                EXPECT_EQ(a[(y * w + x) * 4 + k], b[(y * w + w - 1 - x) * 4 + k]);
    // Reversing the rows first and then filling mirrored cancels out, so the result must equal the
    // plain fill. The returned buffer is the caller's to free.
    unsigned char* m = mirror_image_data24(yuv.data(), w, h);
    ASSERT_NE(m, nullptr);
    ImageFill::c24(b.data(), m, w, h, 1, 1.5, 0, 1, 2);
    EXPECT_EQ(a, b);
    std::free(m);
    unsigned char one[3] = {1, 2, 3};
    m = mirror_image_data24(one, 1, 1);
    // The three bytes of a pixel keep their order: 1 + 20 + 300 = 321, where reversed bytes would
    // give 123.
    EXPECT_EQ(m[0] + m[1] * 10 + m[2] * 100, 321);
    std::free(m);
}

TEST(ImageFill, ChannelsGoToTheBytesGiven)
{
    unsigned char yuv[3] = {235, 128, 255};  // bright and red
    unsigned char lo[4], hi[4];
    // The last three arguments are the byte positions of red, green and blue; the second call
    // swaps red and blue, and the fourth byte stays 0.
    ImageFill::c24(lo, yuv, 1, 1, 0, 1.0, 0, 1, 2);
    ImageFill::c24(hi, yuv, 1, 1, 0, 1.0, 2, 1, 0);
    EXPECT_EQ(lo[0], 255);
    EXPECT_EQ(hi[2], 255);
    EXPECT_EQ(lo[2], hi[0]);
    EXPECT_EQ(lo[3], 0);
}

TEST(ImageFill, LuminanceSaturatesInsteadOfWrapping)
{
    EXPECT_EQ(ImageFill::gamma_y(255, 0.1), 255);
    // Values below black are raised to 16.
    EXPECT_EQ(ImageFill::gamma_y(0, 1.5), 16);
    unsigned char yuv[3] = {255, 128, 128}, out[4];
    ImageFill::g24(out, yuv, 1, 1, 0, 0.1);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 255);
}

TEST(ImageFill, OneBitRowsAndDiffusion)
{
    // Width 9: two bytes a row, the second holding one pixel.
    std::vector<unsigned char> yuv(9 * 2 * 3, 0), out(4, 0xaa);
    ASSERT_EQ(ImageFill::m1(out.data(), yuv.data(), 9, 2, 1.5, 1), 0);
    // Nine dark pixels fill one byte and the top bit of the next. The other seven bits come out as
    // zero, although the buffer held 0xaa before.
    EXPECT_EQ(out, (std::vector<unsigned char>{0xff, 0x80, 0xff, 0x80}));
    // Mid grey comes out as a mixture of dark and light pixels.
    std::vector<unsigned char> grey(16 * 16 * 3, 128), bits(2 * 16);
    ASSERT_EQ(ImageFill::m1(bits.data(), grey.data(), 16, 16, 1.0, 1), 0);
    int dark = 0;
    for (unsigned char b : bits)
        dark += __builtin_popcount(b);
    // Dark pixels are the set bits; mid grey has to lie between a quarter and three quarters of
    // the 256 pixels.
    EXPECT_GT(dark, 256 / 4);
    EXPECT_LT(dark, 3 * 256 / 4);
}

TEST(ImageFill, PaletteIndexFromTheThreeTables)
{
    std::vector<int> yq = {21, 51, 81, 111, 141, 171, 201, 231}, uvq = {-100, -50, 0, 50, 100};
    DitherTables::init_dither(yq.data(), 8, uvq.data(), 5, uvq.data(), 5);
    uint32_t map[256];
    // The map runs backwards, so an unmapped index shows, and the bit above the low byte must not
    // reach the output.
    for (int i = 0; i < 256; i++)
        map[i] = 0x100u | static_cast<uint32_t>(255 - i);
    // The first pixel has the top level in all three tables, 7 + 32 + 160 = 199; the second has
    // the lowest, since 28 is 100 below neutral, and gives index 0.
    unsigned char yuv[3 * 2] = {255, 255, 255, 0, 28, 28}, out[2];
    ImageFill::p8(out, yuv, 2, 1, 0, map);
    EXPECT_EQ(out[0], 255 - 199);
    EXPECT_EQ(out[1], 255 - 0);
}

}  // namespace
