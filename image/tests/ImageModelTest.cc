/*
 * Checks the in-memory side of DigitalImage: YUV input against an independent formula, conversions
 * between picture types, copying, and the XDR stream form. Pictures come from the fixtures
 * builders, and results are compared with bytes worked out by hand or with a second calculation.
 * The XDR tests share three helpers: words lays out a stream by hand, encode produces one from an
 * image, and decode reads one back. Refused input is checked as well as good input, since a
 * refusal must leave the image empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "image/DigitalImage.h"
#include "image/DigitalImageXdr.h"
#include "image/YUVTable.h"
#include "image/tests/ImageFixtures.h"

namespace {

// The luma correction written out independently of the table code.
int referenceLuma(int y, double gamma)
{
    double t = (y - 16) / 220.0;
    // Y below 16 gives a negative t, and pow of a negative base with a fractional exponent is not
    // a number, so t is raised to 0 first.
    if (t < 0)
        t = 0;
    return static_cast<int>(std::pow(t, 1 / gamma) * 220 + 16);
}

std::vector<unsigned char> yuvPixel(int y, int u, int v)
{
    return {static_cast<unsigned char>(y), static_cast<unsigned char>(u),
            static_cast<unsigned char>(v)};
}

TEST(YUV, CheckValues)
{
    // Y 16 and Y 236 are the fixed points of the gamma curve (t is 0 and 1), so one table serves
    // both gammas. Y 235 also holds at gamma 1.5: (219 / 220) to the power 2/3, times 220, plus 16
    // is about 235.3, truncated to 235. U and V of 128 mean no colour, so the three channels must
    // agree.
    struct Case {
        int y;
        unsigned char out;
    } cases[] = {{16, 0}, {0, 0}, {10, 0}, {235, 254}, {236, 255}};
    for (double gamma : {1.0, 1.5}) {
        for (const Case& c : cases) {
            DigitalImage im;
            std::vector<unsigned char> px = yuvPixel(c.y, 128, 128);
            ASSERT_EQ(im.copyYUV(px.data(), gamma, 1, 1), DIOk);
            EXPECT_EQ(im._type, DIRGB);
            EXPECT_EQ(im._dataSize, 3u);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(im._data[i], c.out) << "Y " << c.y << " gamma " << gamma;
        }
    }
}

TEST(YUV, EquationsClampAndTruncate)
{
    EXPECT_EQ(DIyuv2r(0, 128, 0), 0);
    EXPECT_EQ(DIyuv2r(255, 128, 255), 255);
    EXPECT_EQ(DIyuv2r(0, 128, 255), 184);
    // Gamma 1 is not the identity on luma: 112 / 220 * 220 falls just short
    // of 112 in double precision and is truncated.
    EXPECT_EQ(YUVTable(1.0).luma(128), 127);
    EXPECT_EQ(YUVTable(1.0).luma(16), 16);
    DigitalImage im;
    std::vector<unsigned char> px = yuvPixel(128, 128, 128);
    ASSERT_EQ(im.copyYUV(px.data(), 1.0, 1, 1), DIOk);
    EXPECT_EQ(im._data[0], 129);
    // Gamma 1.5 lifts it further.
    ASSERT_EQ(im.copyYUV(px.data(), 1.5, 1, 1), DIOk);
    EXPECT_GT(im._data[0], 129);
}

TEST(YUV, TableEqualsFormulaForEveryInput)
{
    // ASSERT needs only 256 comparisons per gamma here. The sweep below visits 2 x 256 x 256 x
    // 256, about 33 million, inputs, so it compares with a plain if and reaches the test macro on
    // a mismatch alone; FAIL then ends the test at the first one.
    for (double gamma : {0.45, 1.0, 1.5, 2.2, 3.0})
        for (int y = 0; y < 256; ++y)
            ASSERT_EQ(YUVTable(gamma).luma(uint8_t(y)), referenceLuma(y, gamma))
                << "gamma " << gamma << " Y " << y;
    for (double gamma : {1.0, 1.5}) {
        YUVTable table(gamma);
        for (int y = 0; y < 256; ++y) {
            // The equations take the corrected luma, not the raw Y, so the reference is worked out
            // once per Y and passed in place of it.
            int l = referenceLuma(y, gamma);
            for (int u = 0; u < 256; ++u)
                for (int v = 0; v < 256; ++v) {
                    uint8_t rgb[3];
                    table.convert(uint8_t(y), uint8_t(u), uint8_t(v), rgb);
                    if (rgb[0] != DIyuv2r(l, u, v) || rgb[1] != DIyuv2g(l, u, v) ||
                        rgb[2] != DIyuv2b(l, u, v))
                        FAIL() << "gamma " << gamma << " at " << y << "," << u << "," << v;
                }
        }
    }
}

TEST(YUV, RefusesBadArguments)
{
    unsigned char px[3] = {16, 128, 128};
    DigitalImage im;
    EXPECT_EQ(im.copyYUV(px, 0.0, 1, 1), DIFailed);
    EXPECT_EQ(im.copyYUV(px, 1.5, -1, 1), DIFailed);
    // The product, 2 to the power 60 pixels, is far beyond a 32-bit size. It must be refused by
    // the arithmetic and not wrap to a small allocation.
    EXPECT_EQ(im.copyYUV(px, 1.5, 1 << 30, 1 << 30), DINoMemory);
    EXPECT_EQ(im._type, DINone);
    // A tiny gamma saturates instead of overflowing.
    unsigned char bright[3] = {255, 128, 128};
    // Y 255 gives t = 239 / 220, above 1, and the exponent 1 / gamma is a billion, so pow yields
    // infinity. Converting that to int is undefined in C++, so the table has to clamp before the
    // cast.
    ASSERT_EQ(im.copyYUV(bright, 1e-9, 1, 1), DIOk);
    EXPECT_EQ(im._data[0], 255);
}

TEST(Conversions, SameTypeAndEmpty)
{
    DigitalImage im;
    EXPECT_EQ(im.convertTo(DINone), DIOk);
    EXPECT_EQ(im.convertTo(DIRGB), DIFailed);
    // Clearing twice in a row must be harmless: the second call finds nothing left to free.
    im.clear();
    im.clear();

    fixtures::colormapImage(im, 20, 4, {{0, 0, 0}, {255, 255, 255}},
                            [](int x, int) { return x < 10 ? 0 : 1; });
    ASSERT_EQ(im.compress(DICompressRLE), DIOk);
    // Asking for the type the picture already has is a no-op that leaves the run-length data
    // packed. A real conversion unpacks it, and the result stays unpacked on the way back.
    EXPECT_EQ(im.convertTo(DIColormap), DIOk);
    EXPECT_EQ(im._compression, DICompressRLE);
    EXPECT_EQ(im.convertTo(DIRGB), DIOk);
    EXPECT_EQ(im._compression, DICompressNone);
    EXPECT_EQ(im.convertTo(DIColormap), DIOk);
    EXPECT_EQ(im._compression, DICompressNone);
    EXPECT_EQ(im.convertTo(DINone), DIFailed);
}

TEST(Conversions, TrueColorOrders)
{
    DigitalImage im;
    // Three different channel values make a swapped order visible; a grey would pass either way.
    fixtures::colormapImage(im, 1, 1, {{10, 20, 30}}, [](int, int) { return 0; });
    ASSERT_EQ(im.convertTo(DIBGR), DIOk);
    EXPECT_EQ(im._numColors, 0u);
    EXPECT_EQ(im._colormap, nullptr);
    EXPECT_EQ(im._depth, 24u);
    EXPECT_EQ(fixtures::bytes(im), (std::vector<unsigned char>{30, 20, 10}));
    ASSERT_EQ(im.convertTo(DIRGB), DIOk);
    EXPECT_EQ(im._type, DIRGB);
    EXPECT_EQ(fixtures::bytes(im), (std::vector<unsigned char>{10, 20, 30}));
}

TEST(Conversions, MonochromeUnpacksTenPixelRows)
{
    DigitalImage im;
    // 10 wide: two bytes a row, bits from 7 down.
    fixtures::monoImage(im, 10, 2, [](int x, int y) { return (x + y) % 3 == 0; });
    // Unpacking changes im in place, so the copy keeps the one-bit form for the direct conversion
    // to RGB further down.
    DigitalImage copy;
    ASSERT_EQ(copy.copy(&im), DIOk);
    ASSERT_EQ(im.monochromeToColormap(), DIOk);
    EXPECT_EQ(im._type, DIColormap);
    EXPECT_EQ(im._dataSize, 20u);
    EXPECT_EQ(im._numColors, 2u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(im._data[y * 10 + x], (x + y) % 3 == 0 ? 1 : 0) << x << "," << y;
    ASSERT_EQ(copy.convertTo(DIRGB), DIOk);
    EXPECT_EQ(copy._data[0], 0);    // pixel (0,0) is a 1 bit: black
    EXPECT_EQ(copy._data[3], 255);  // pixel (1,0) is white
}

TEST(Conversions, StrayIndicesAndMissingMapsNeverReadPast)
{
    DigitalImage im;
    // The indices are 0, 100 and 200 in a map of two, so the last two pixels are expected to take
    // the last entry, {4, 5, 6}.
    fixtures::colormapImage(im, 3, 1, {{1, 2, 3}, {4, 5, 6}}, [](int x, int) { return x * 100; });
    ASSERT_EQ(im.convertTo(DIRGB), DIOk);
    EXPECT_EQ(fixtures::bytes(im), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 4, 5, 6}));

    DigitalImage mono;
    fixtures::monoImage(mono, 8, 1, [](int, int) { return true; });
    // A one-bit picture can hold index 1 and so needs two colours. The conversion must refuse and
    // leave the type as it was.
    mono._numColors = 1;
    EXPECT_EQ(mono.convertTo(DIRGB), DIFailed);
    EXPECT_EQ(mono._type, DIMonochrome);
}

TEST(Copy, IsIndependent)
{
    DigitalImage a, b;
    fixtures::colormapImage(a, 4, 2, {{9, 9, 9}, {1, 1, 1}}, [](int x, int) { return x & 1; });
    ASSERT_EQ(b.copy(&a), DIOk);
    a._data[0] = 1;
    a._colormap[0].red = 0;
    EXPECT_EQ(b._data[0], 0);
    EXPECT_EQ(b._colormap[0].red, 9);
    DigitalImage empty, c;
    ASSERT_EQ(c.copy(&empty), DIOk);
    EXPECT_EQ(c._colormap, nullptr);
    EXPECT_EQ(c.abort(), DIAborted);
}

std::vector<unsigned char> encode(DigitalImage& im, bool header)
{
    std::vector<unsigned char> buf(4096);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(buf.data()), buf.size(), XDR_ENCODE);
    bool ok = header ? xdr_digital_image_header(&x, &im) : xdr_digital_image(&x, &im);
    EXPECT_TRUE(ok);
    // The buffer starts at full capacity because the memory stream cannot grow; the position after
    // encoding is the true length.
    buf.resize(xdr_getpos(&x));
    xdr_destroy(&x);
    return buf;
}

bool decode(std::vector<unsigned char> bytes, DigitalImage& im)
{
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(bytes.data()), bytes.size(), XDR_DECODE);
    bool ok = xdr_digital_image(&x, &im);
    xdr_destroy(&x);
    return ok;
}

std::vector<unsigned char> words(std::initializer_list<uint32_t> w)
{
    std::vector<unsigned char> out;
    // XDR integers are four bytes, highest byte first, so 0x00010000 becomes 0, 1, 0, 0.
    for (uint32_t v : w)
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(static_cast<unsigned char>(v >> s));
    return out;
}

TEST(Xdr, BytesOfSmallColormapImage)
{
    DigitalImage im;
    fixtures::colormapImage(im, 2, 1, {{1, 2, 3}, {4, 5, 6}}, [](int x, int) { return x; });
    // The order is type, compression, width, height, depth, number of colours, a word for each
    // colour component, data size, data. The data are the two pixels 0 and 1, padded with zeros to
    // a multiple of four. The header form stops after the data size.
    std::vector<unsigned char> expect = words({2, 0, 2, 1, 8, 2, 1, 2, 3, 4, 5, 6, 2, 0x00010000});
    EXPECT_EQ(encode(im, false), expect);
    std::vector<unsigned char> head = words({2, 0, 2, 1, 8, 2, 1, 2, 3, 4, 5, 6, 2});
    EXPECT_EQ(encode(im, true), head);

    DigitalImage back;
    back._width = 99;  // decoding clears whatever was there
    ASSERT_TRUE(decode(expect, back));
    EXPECT_EQ(back._type, DIColormap);
    EXPECT_EQ(back._numColors, 2u);
    EXPECT_EQ(back._colormap[1].blue, 6);
    EXPECT_EQ(fixtures::bytes(back), (std::vector<unsigned char>{0, 1}));
}

TEST(Xdr, LargeDataRoundTrips)
{
    DigitalImage im;
    fixtures::colormapImage(im, 301, 457, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}},
                            [](int x, int y) { return (x * 7 + y) % 3; });
    // The pixels take 301 x 457 = 137557 bytes. The spare 1024 holds the 16 header and map words
    // (64 bytes) and 3 bytes of padding.
    std::vector<unsigned char> buf(im._dataSize + 1024);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(buf.data()), buf.size(), XDR_ENCODE);
    ASSERT_TRUE(xdr_digital_image(&x, &im));
    xdr_destroy(&x);
    DigitalImage back;
    ASSERT_TRUE(decode(buf, back));
    EXPECT_EQ(fixtures::bytes(back), fixtures::bytes(im));
}

TEST(Xdr, HostileStreamsAreRefusedAndFreed)
{
    // Each stream breaks a rule while the rest stays plausible. In "huge picture", 65536 x 65536 x
    // 3 is a multiple of 2 to the power 32, so a size kept in 32 bits would wrap to 0 and match
    // the claimed 0. In "huge claimed data", 8000 x 8000 x 3 does equal 192000000, but only eight
    // bytes follow.
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"type 7", words({7, 0, 1, 1, 8, 0, 1, 0})},
        {"compression 2", words({2, 2, 1, 1, 8, 1, 0, 0, 0, 1, 0})},
        {"depth of another type", words({2, 0, 1, 1, 24, 1, 0, 0, 0, 1, 0})},
        {"257 colours", words({2, 0, 1, 1, 8, 257})},
        {"one-bit with one colour", words({1, 0, 8, 1, 1, 1, 0, 0, 0, 1, 0})},
        {"true colour with a map", words({3, 0, 1, 1, 24, 1, 0, 0, 0, 3, 0})},
        {"size unlike the rows", words({2, 0, 2, 2, 8, 1, 0, 0, 0, 3, 0})},
        {"huge picture", words({3, 0, 0x10000, 0x10000, 24, 0, 0})},
        {"huge claimed data, little there", words({3, 0, 8000, 8000, 24, 0, 192000000, 1, 2})},
        {"run-length longer than possible", words({2, 1, 2, 1, 8, 1, 0, 0, 0, 5, 0, 0})},
        {"truncated colormap", words({2, 0, 1, 1, 8, 3, 0, 0, 0, 1})},
        {"no columns, four billion rows", words({3, 0, 0, 0xffffffff, 24, 0, 0})},
    };
    for (const Case& c : cases) {
        DigitalImage im;
        EXPECT_FALSE(decode(c.bytes, im)) << c.what;
        // "truncated colormap" fails after part of the map has been read, so the map pointer is
        // checked too, not just the data.
        EXPECT_EQ(im._type, DINone) << c.what;
        EXPECT_EQ(im._data, nullptr) << c.what;
        EXPECT_EQ(im._colormap, nullptr) << c.what;
    }
}

}  // namespace
