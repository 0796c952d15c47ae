#include <gtest/gtest.h>

#include <vector>

#include "image/DigitalImage.h"
#include "image/Quantizer.h"
#include "image/tests/ImageFixtures.h"

namespace {

// A true-colour picture of the given red values (green and blue 0), one
// pixel each.
void reds(DigitalImage& im, const std::vector<int>& values)
{
    fixtures::trueColorImage(im, DIRGB, int(values.size()), 1, [&](int x, int, unsigned char* c) {
        c[0] = uint8_t(values[x]), c[1] = 0, c[2] = 0;
    });
}

std::vector<int> repeat(std::vector<std::pair<int, int>> runs)
{
    std::vector<int> out;
    for (auto& r : runs)
        out.insert(out.end(), r.second, r.first);
    return out;
}

TEST(Quantize, OneColourGivesOneEntry)
{
    DigitalImage im;
    fixtures::trueColorImage(
        im, DIBGR, 9, 4, [](int, int, unsigned char* c) { c[0] = 100, c[1] = 150, c[2] = 200; });
    ASSERT_EQ(im.quantize(256), DIOk);
    EXPECT_EQ(im._type, DIColormap);
    EXPECT_EQ(im._numColors, 1u);
    EXPECT_EQ(im._colormap[0].red, 100);
    EXPECT_EQ(im._colormap[0].green, 148);
    EXPECT_EQ(im._colormap[0].blue, 200);
    EXPECT_EQ(fixtures::bytes(im), std::vector<unsigned char>(36, 0));
}

TEST(Quantize, EqualExtentsSplitAlongRed)
{
    // Pure red and pure blue: the box is 63 long in red and in blue, red
    // wins, and the blue pixels fall in the lower part.
    DigitalImage im;
    fixtures::trueColorImage(im, DIRGB, 4, 1, [](int x, int, unsigned char* c) {
        c[0] = x < 2 ? 255 : 0, c[1] = 0, c[2] = x < 2 ? 0 : 255;
    });
    ASSERT_EQ(im.convertToColormap(2), DIOk);
    ASSERT_EQ(im._numColors, 2u);
    EXPECT_EQ(fixtures::rgbPixels(im),
              (std::vector<unsigned char>{252, 0, 0, 252, 0, 0, 0, 0, 252, 0, 0, 252}));
    EXPECT_EQ(im._colormap[0].blue, 252);
    EXPECT_EQ(im._colormap[1].red, 252);
}

TEST(Quantize, SplitAtTheTopMovesDown)
{
    // One pixel in red cell 10, a hundred in cell 11: the half is reached
    // in the last slice, so the split falls below it.
    DigitalImage im;
    reds(im, repeat({{40, 1}, {44, 100}}));
    ASSERT_EQ(im.quantize(2), DIOk);
    ASSERT_EQ(im._numColors, 2u);
    EXPECT_EQ(im._colormap[0].red, 40);
    EXPECT_EQ(im._colormap[1].red, 44);
    EXPECT_EQ(im._data[0], 0);
    EXPECT_EQ(im._data[1], 1);
}

TEST(Quantize, NearestAverageTieGoesToTheHigherBox)
{
    // Cells 0 (5 pixels), 1 (1 pixel), 3 (5 pixels): the boxes average to
    // 0 and 2, and cell 1 is as near to both.
    DigitalImage im;
    reds(im, repeat({{0, 5}, {4, 1}, {12, 5}}));
    ASSERT_EQ(im.quantize(2), DIOk);
    ASSERT_EQ(im._numColors, 2u);
    EXPECT_EQ(im._colormap[1].red, 8);
    EXPECT_EQ(im._data[5], 1);
}

TEST(Quantize, LaterBoxWinsATie)
{
    DigitalImage warm;
    reds(warm, {0});
    ASSERT_EQ(warm.quantize(2), DIOk);  // makes the tables
    Quantizer::NumBoxes = 3;
    Quantizer::Boxes[0] = QuantizeBox{0, 0, 0, 5, 1, 1, 0, 0, 0, 1};
    Quantizer::Boxes[1] = QuantizeBox{0, 0, 0, 2, 5, 5, 0, 0, 0, 1};
    Quantizer::Boxes[2] = QuantizeBox{0, 0, 0, 1, 1, 3, 0, 0, 0, 1};
    int box;
    QDirection dir;
    Quantizer::findLargestBox(box, dir);
    EXPECT_EQ(box, 1);
    EXPECT_EQ(dir, QGreen);
    for (int i = 0; i < 3; ++i)
        Quantizer::Boxes[i].extentRed = Quantizer::Boxes[i].extentGreen =
            Quantizer::Boxes[i].extentBlue = 0;
    Quantizer::findLargestBox(box, dir);
    EXPECT_EQ(box, 256) << "nothing left to split";
}

TEST(Quantize, SmallMapsAndOneBitAreLeftAlone)
{
    DigitalImage im;
    std::vector<DIColor> map(16, DIColor{1, 2, 3});
    fixtures::colormapImage(im, 4, 4, map, [](int x, int y) { return x + 4 * y; });
    std::vector<unsigned char> before = fixtures::bytes(im);
    EXPECT_EQ(im.quantize(256), DIOk);
    EXPECT_EQ(im._numColors, 16u);
    EXPECT_EQ(fixtures::bytes(im), before);
    DigitalImage mono;
    fixtures::monoImage(mono, 8, 1, [](int, int) { return true; });
    EXPECT_EQ(mono.quantize(2), DIOk);
    EXPECT_EQ(mono._type, DIMonochrome);
    EXPECT_EQ(mono.dither(), DIOk);
    EXPECT_EQ(mono._data[0], 0xFF);
}

TEST(Dither, HandComputedFixture)
{
    // Pure green: luminance 19257, adjusted to 12501. Row 0 left to right
    // gives black, white, black; row 1 right to left black, black, white.
    DigitalImage im;
    fixtures::trueColorImage(im, DIRGB, 3, 2,
                             [](int, int, unsigned char* c) { c[0] = 0, c[1] = 255, c[2] = 0; });
    ASSERT_EQ(im.convertToMonochrome(), DIOk);
    EXPECT_EQ(im._type, DIMonochrome);
    EXPECT_EQ(im._depth, 1u);
    ASSERT_EQ(im._numColors, 2u);
    EXPECT_EQ(im._colormap[0].red, 255);
    EXPECT_EQ(im._colormap[1].red, 0);
    EXPECT_EQ(fixtures::bytes(im), (std::vector<unsigned char>{0xA0, 0x60}));
}

TEST(Dither, Tones)
{
    // Black pixels out of 256: none for white, all for black, more than
    // half for mid-grey because the tone curve darkens mid-tones.
    struct Case {
        unsigned char grey;
        int least, most;
    } cases[] = {{255, 0, 0}, {0, 256, 256}, {128, 129, 255}};
    for (const Case& c : cases) {
        DigitalImage im;
        fixtures::colormapImage(im, 16, 16, {{c.grey, c.grey, c.grey}}, [](int, int) { return 0; });
        ASSERT_EQ(im.dither(), DIOk);
        int black = 0;
        for (unsigned char b : fixtures::bytes(im))
            black += __builtin_popcount(b);
        EXPECT_GE(black, c.least) << int(c.grey);
        EXPECT_LE(black, c.most) << int(c.grey);
    }
}

}  // namespace
