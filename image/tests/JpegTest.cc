/*
 * Checks JPEG reading and writing against the command-line tools djpeg and cjpeg, then the error
 * paths. In the JpegCheck tests a picture crosses between the two sides through files in a scratch
 * directory, and the tool's PNM output is compared with the image's RGB triples. The plain Jpeg
 * tests need no tools and look at failures. They also watch the static DigitalImage::_theImage,
 * which marks an operation under way: left set, it would make later calls fail.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image/DigitalImage.h"
#include "image/tests/ImageFixtures.h"

namespace {

using fixtures::TempDir;

// The quantization tables (DQT segments) of a JPEG file, in file order.
std::vector<unsigned char> dqt(const std::vector<unsigned char>& f)
{
    std::vector<unsigned char> out;
    // Starts after the two-byte start-of-image marker. A segment is 0xFF, a marker byte and a
    // big-endian length that counts itself but not the marker, so a length of 67 means a step of
    // 69 bytes. The walk ends at 0xDA, start of scan, because compressed data follows and has no
    // such structure.
    for (size_t i = 2; i + 4 <= f.size();) {
        if (f[i] != 0xFF)
            break;
        unsigned marker = f[i + 1];
        size_t len = size_t(f[i + 2]) << 8 | f[i + 3];
        if (marker == 0xDB)
            out.insert(out.end(), f.begin() + i, f.begin() + i + 2 + len);
        if (marker == 0xDA)
            break;
        i += 2 + len;
    }
    return out;
}

// A skip in SetUp keeps the test body from running, so the tests below can call both tools without
// checking. Each test gets a fresh scratch directory.
class JpegCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fixtures::haveTool("djpeg") || !fixtures::haveTool("cjpeg"))
            GTEST_SKIP() << "libjpeg-turbo-progs is not installed";
    }
    TempDir dir;
};

// Gentle ramps, because JPEG loses most at sharp edges. Nothing wraps at the sizes used here: at x
// = 39 red is 234 and blue 138, and at y = 23 green is 207.
void smooth(int x, int y, unsigned char* c)
{
    c[0] = uint8_t(x * 6);
    c[1] = uint8_t(y * 9);
    c[2] = uint8_t(255 - x * 3);
}

TEST_F(JpegCheck, OurFilesDecodeWithDjpeg)
{
    DigitalImage rgb, bgr, cmap;
    fixtures::trueColorImage(rgb, DIRGB, 37, 23, smooth);
    fixtures::trueColorImage(bgr, DIBGR, 37, 23, smooth);
    // x / 13 runs from 0 to 2 over 37 columns, giving three flat vertical bands, one for each map
    // entry.
    fixtures::colormapImage(cmap, 37, 23, {{250, 0, 0}, {0, 250, 0}, {0, 0, 250}},
                            [](int x, int) { return x / 13; });
    // The reference for the tables: the library's own tool at quality 85.
    std::string ppm = dir.path("ref.ppm");
    std::string head = "P6\n37 23\n255\n";
    std::vector<unsigned char> bytes(head.begin(), head.end());
    std::vector<unsigned char> px = fixtures::rgbPixels(rgb);
    bytes.insert(bytes.end(), px.begin(), px.end());
    fixtures::writeFile(ppm, bytes);
    fixtures::shell("cjpeg -quality 85 " + ppm + " > " + dir.path("ref.jpg"));
    // Quantization tables depend on the quality setting and not on the picture, so equal tables
    // show that our writer used quality 85.
    std::vector<unsigned char> refTables = dqt(fixtures::readFile(dir.path("ref.jpg")));
    ASSERT_FALSE(refTables.empty());

    for (DigitalImage* im : {&rgb, &bgr, &cmap}) {
        SCOPED_TRACE(im->_type);
        std::vector<unsigned char> want = fixtures::rgbPixels(*im);
        std::string path = dir.path("ours.jpg");
        ASSERT_EQ(im->writeImageFile(path.c_str(), DIFileJPEG), DIOk);
        std::vector<unsigned char> f = fixtures::readFile(path);
        ASSERT_GT(f.size(), 20u);
        // The name follows the start marker, the APP0 marker and its length, two bytes each. The
        // explicit length 5 keeps the closing zero byte in the comparison.
        EXPECT_EQ(std::string(f.begin() + 6, f.begin() + 11), std::string("JFIF\0", 5));
        EXPECT_EQ(f[3], 0xE0);
        EXPECT_EQ(dqt(f), refTables) << "quality 85";
        EXPECT_EQ(DigitalImage::fileFormat(path.c_str()), DIFileJPEG);
        int rc;
        fixtures::Pnm pnm;
        ASSERT_TRUE(fixtures::parsePnm(fixtures::shell("djpeg -pnm " + path, &rc), pnm));
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(pnm.width, 37);
        EXPECT_EQ(pnm.height, 23);
        ASSERT_EQ(pnm.rgb.size(), want.size());
        // Lossy, so near: a swapped channel would be off by a hundred.
        long sum = 0;
        // The mean error per sample is used, so a few bad samples at the band edges do not fail
        // the test.
        for (size_t i = 0; i < want.size(); ++i)
            sum += std::labs(long(pnm.rgb[i]) - long(want[i]));
        EXPECT_LT(sum / long(want.size()), 8) << "channels in their places";
    }
}

TEST_F(JpegCheck, CjpegFilesReadAsColormapAndBGR)
{
    std::string ppm = dir.path("in.ppm");
    std::string head = "P6\n29 17\n255\n";
    std::vector<unsigned char> bytes(head.begin(), head.end());
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 29; ++x) {
            unsigned char c[3];
            smooth(x, y, c);
            bytes.insert(bytes.end(), c, c + 3);
        }
    fixtures::writeFile(ppm, bytes);
    // A colour file is to arrive as BGR, a grey one as a colormap picture with 256 entries in
    // which entry 100 is grey level 100. djpeg writes a grey file as P5, which parsePnm spreads to
    // three bytes a pixel, so one comparison serves both.
    struct Case {
        const char* flags;
        DIType type;
    } cases[] = {{"", DIBGR}, {"-grayscale", DIColormap}};
    for (const Case& c : cases) {
        std::string jpg = dir.path("in.jpg");
        fixtures::shell(std::string("cjpeg ") + c.flags + " " + ppm + " > " + jpg);
        DigitalImage im;
        ASSERT_EQ(im.readImageFile(jpg.c_str()), DIOk) << c.flags;
        EXPECT_EQ(im._type, c.type);
        EXPECT_EQ(im._width, 29u);
        EXPECT_EQ(im._height, 17u);
        if (c.type == DIColormap) {
            EXPECT_EQ(im._numColors, 256u);
            EXPECT_EQ(im._colormap[100].blue, 100);
        }
        fixtures::Pnm theirs;
        ASSERT_TRUE(fixtures::parsePnm(fixtures::shell("djpeg -pnm " + jpg), theirs));
        // Exact equality is fair here, unlike in the test above: both sides decode the same
        // compressed file, so the loss is already in it.
        EXPECT_EQ(fixtures::rgbPixels(im), theirs.rgb) << c.flags;
    }
}

TEST(Jpeg, FailuresLeaveNoFileAndDoNotBlock)
{
    TempDir dir;
    DigitalImage mono;
    fixtures::monoImage(mono, 8, 8, [](int x, int) { return x & 1; });
    std::string path = dir.path("mono.jpg");
    EXPECT_EQ(mono.writeJPEG(path.c_str()), DIFailed);
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "no file for a one-bit picture";
    DigitalImage none;
    EXPECT_EQ(none.writeJPEG(path.c_str()), DIFailed);

    DigitalImage im;
    fixtures::trueColorImage(im, DIRGB, 8, 8, smooth);
    EXPECT_EQ(im.writeJPEG(dir.path("no/such/dir.jpg").c_str()), DIOpenFailed);
    // The failed open must hand the marker back, or the write on the next line would be refused as
    // busy.
    EXPECT_EQ(DigitalImage::_theImage, nullptr);
    EXPECT_EQ(im.writeJPEG(path.c_str()), DIOk) << "a failed open does not block later writes";
    DigitalImage back;
    EXPECT_EQ(back.readJPEG(dir.path("missing.jpg").c_str()), DIOpenFailed);
    EXPECT_EQ(back.readJPEG(path.c_str()), DIOk);

    // Busy: a read while another JPEG operation is under way is refused.
    DigitalImage::_theImage = &im;
    EXPECT_EQ(back.readJPEG(path.c_str()), DIFailed);
    // The marker is static and im is about to go out of scope, so it is reset by hand. EXPECT
    // above, not ASSERT, makes sure control gets here.
    DigitalImage::_theImage = nullptr;
}

TEST(Jpeg, HostileFilesGiveAStatus)
{
    TempDir dir;
    DigitalImage im;
    fixtures::trueColorImage(im, DIRGB, 40, 24, smooth);
    std::string good = dir.path("good.jpg");
    ASSERT_EQ(im.writeJPEG(good.c_str()), DIOk);
    std::vector<unsigned char> f = fixtures::readFile(good);

    std::vector<unsigned char> truncated(f.begin(), f.begin() + f.size() / 2);
    std::vector<unsigned char> headerOnly(f.begin(), f.begin() + 3);
    std::vector<unsigned char> garbage = {0xFF, 0xD8, 0xFF, 0x00, 0x11, 0x22, 0x33};
    std::vector<unsigned char> huge = f;
    // 0xFF 0xC0 opens the baseline frame header. After the marker come two bytes of length and one
    // of precision, so height starts at i + 5 and width at i + 7; 60000 is 0xEA60.
    for (size_t i = 2; i + 9 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            // Height and width of the frame header: 60000 x 60000.
            huge[i + 5] = 0xEA, huge[i + 6] = 0x60, huge[i + 7] = 0xEA, huge[i + 8] = 0x60;
            break;
        }
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        int status;
    } cases[] = {
        {"truncated", truncated, DIFailed},
        {"magic only", headerOnly, DIFailed},
        {"garbage", garbage, DIFailed},
        {"huge frame", huge, DIReadFailed},
    };
    // The same path is rewritten each time, but the image is new, so what is checked came from
    // this file alone. The marker must be clear even when decoding stops half way, or the next
    // case would fail for the wrong reason.
    for (const Case& c : cases) {
        std::string path = dir.path("bad.jpg");
        fixtures::writeFile(path, c.bytes);
        DigitalImage back;
        EXPECT_EQ(back.readImageFile(path.c_str()), c.status) << c.what;
        EXPECT_EQ(back._type, DINone) << c.what;
        EXPECT_EQ(back._data, nullptr) << c.what;
        EXPECT_EQ(DigitalImage::_theImage, nullptr) << c.what;
    }
}

}  // namespace
