/*
 * Tests the raster reader and writer and the run-length coding beneath them. The RunLength tests
 * pin the coded bytes exactly. The netpbm tests pass the pictures of kPictures through files in
 * both directions, so that our writer meets a foreign reader and our reader a foreign writer. The
 * remaining tests build headers word by word with be32 to bring out the status for damaged or
 * unusual files. A header is eight 32-bit words, highest byte first, and the colour map and the
 * rows follow it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "image/DigitalImage.h"
#include "image/tests/ImageFixtures.h"

namespace {

using fixtures::TempDir;

// Shifting, not copying memory, gives the highest byte first on any host: 0x59a66a95 becomes 59 a6
// 6a 95.
std::vector<unsigned char> be32(std::initializer_list<uint32_t> w)
{
    std::vector<unsigned char> out;
    for (uint32_t v : w)
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(static_cast<unsigned char>(v >> s));
    return out;
}

// i counts words, not bytes: 3 is the depth, 4 the data length, 5 the type. The caller makes sure
// that f holds at least 4 * i + 4 bytes. The top byte is widened first because shifting it by 24
// as an int could overflow.
uint32_t headerField(const std::vector<unsigned char>& f, int i)
{
    return uint32_t(f[4 * i]) << 24 | uint32_t(f[4 * i + 1]) << 16 | uint32_t(f[4 * i + 2]) << 8 |
           f[4 * i + 3];
}

TEST(RunLength, Vectors)
{
    DigitalImage im;
    fixtures::colormapImage(im, 300, 1, {{0, 0, 0}}, [](int, int) { return 7; });
    ASSERT_EQ(im.compressRLE(), DIOk);
    // A run is 0x80, its length less one, then the value. The coder closes a run at 250 bytes, so
    // 300 equal bytes become 250 and 50.
    EXPECT_EQ(fixtures::bytes(im), (std::vector<unsigned char>{0x80, 249, 7, 0x80, 49, 7}));
    ASSERT_EQ(im.uncompressRLE(), DIOk);
    EXPECT_EQ(fixtures::bytes(im), std::vector<unsigned char>(300, 7));

    // 0x80 opens a run, so as a plain byte it is written as 0x80, 0. The three here take six
    // bytes, and the 37 zeros after them are a run with count 36.
    fixtures::colormapImage(im, 40, 1, {{0, 0, 0}}, [](int x, int) { return x < 3 ? 0x80 : 0; });
    ASSERT_EQ(im.compressRLE(), DIOk);
    EXPECT_EQ(fixtures::bytes(im),
              (std::vector<unsigned char>{0x80, 0, 0x80, 0, 0x80, 0, 0x80, 36, 0}));

    // Noise has hardly any runs to shorten, so coding is refused, and the picture must then be
    // just as it was. The fixed seed gives the same bytes in each test run.
    std::mt19937 rng(5);
    fixtures::colormapImage(im, 64, 64, {{0, 0, 0}}, [&](int, int) { return rng() & 255; });
    std::vector<unsigned char> before = fixtures::bytes(im);
    EXPECT_EQ(im.compressRLE(), DIFailed);
    EXPECT_EQ(im._compression, DICompressNone);
    EXPECT_EQ(fixtures::bytes(im), before);
}

TEST(RunLength, OddRowsCarryTheirLastByteAsPad)
{
    // 17 pixels of one bit: three bytes a row plus a pad that repeats the
    // third, so 40 white rows are one run of 160 bytes, not 120.
    DigitalImage im;
    fixtures::monoImage(im, 17, 40, [](int, int) { return false; });
    ASSERT_EQ(im.compressRLE(), DIOk);
    // The count 159 stands for 160 bytes. Decoding drops the pads again, which leaves 40 rows of 3
    // bytes, or 120.
    EXPECT_EQ(fixtures::bytes(im), (std::vector<unsigned char>{0x80, 159, 0}));
    ASSERT_EQ(im.uncompressRLE(), DIOk);
    EXPECT_EQ(fixtures::bytes(im), std::vector<unsigned char>(120, 0));
    // A run that reaches 250 bytes at a row's end takes the pad as its 251st.
    fixtures::colormapImage(im, 251, 1, {{0, 0, 0}}, [](int x, int) { return x == 0 ? 1 : 9; });
    ASSERT_EQ(im.compressRLE(), DIOk);
    // One 1, 250 nines and the pad, also a nine, make 252 bytes. The run is therefore 251 long and
    // its count is 250.
    EXPECT_EQ(fixtures::bytes(im), (std::vector<unsigned char>{1, 0x80, 250, 9}));
}

TEST(RunLength, CutStreamDecodesAsZeros)
{
    DigitalImage im;
    fixtures::colormapImage(im, 8, 1, {{0, 0, 0}}, [](int, int) { return 0; });
    // Data, size and compression are set by hand and must change together, so that they describe a
    // coded stream of three bytes for a picture of eight.
    std::free(im._data);
    im._data = static_cast<unsigned char*>(malloc(3));
    const unsigned char cut[3] = {5, 0x80, 3};  // run of 4 without its value
    memcpy(im._data, cut, 3);
    im._dataSize = 3;
    im._compression = DICompressRLE;
    ASSERT_EQ(im.uncompress(), DIOk);
    // The plain 5 is kept, the run without a value yields nothing, and the other seven pixels are
    // zero though the status is DIOk.
    EXPECT_EQ(fixtures::bytes(im), (std::vector<unsigned char>{5, 0, 0, 0, 0, 0, 0, 0}));
}

// make is a plain function pointer, which a lambda converts to only if it captures nothing; width
// and noise therefore come as arguments.
struct Picture {
    const char* name;
    // Makes a picture of width w; noisy pictures do not run-length code.
    void (*make)(DigitalImage&, int w, bool noisy);
};

// A repeatable hash in unsigned arithmetic, where overflow wraps by definition. Both factors are
// odd, so without the shift the lowest bit would be the parity of x + y, a plain checkerboard.
unsigned noise(int x, int y)
{
    return (x * 2654435761u + y * 40503u) >> 13;
}

// Each picture is 40 rows high. Without noise, mono has five rows of 1 bits above 35 of 0 bits,
// and colormap has four bands of ten rows. The true-colour makers ignore the flag, since the tests
// expect those pictures to be stored uncoded.
const Picture kPictures[] = {
    {"mono",
     [](DigitalImage& im, int w, bool noisy) {
         fixtures::monoImage(im, w, 40,
                             [=](int x, int y) { return noisy ? (noise(x, y) & 1) != 0 : y < 5; });
     }},
    {"colormap",
     [](DigitalImage& im, int w, bool noisy) {
         fixtures::colormapImage(
             im, w, 40, {{200, 10, 30}, {0, 90, 255}, {17, 17, 17}, {255, 255, 0}},
             [=](int x, int y) { return noisy ? int(noise(x, y) % 4) : (y / 10) % 4; });
     }},
    {"rgb",
     [](DigitalImage& im, int w, bool) {
         fixtures::trueColorImage(im, DIRGB, w, 40, [](int x, int y, unsigned char* c) {
             c[0] = uint8_t(x * 13), c[1] = uint8_t(y * 5), c[2] = uint8_t(noise(x, y));
         });
     }},
    {"bgr",
     [](DigitalImage& im, int w, bool) {
         fixtures::trueColorImage(im, DIBGR, w, 40, [](int x, int y, unsigned char* c) {
             c[0] = uint8_t(noise(x, y)), c[1] = uint8_t(x * 7), c[2] = uint8_t(y * 3);
         });
     }},
};

// One tool serves each direction; if either is missing, the tests are skipped.
class NetpbmCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fixtures::haveTool("rasttopnm") || !fixtures::haveTool("pnmtorast"))
            GTEST_SKIP() << "netpbm is not installed";
    }
    TempDir dir;
};

TEST_F(NetpbmCheck, OurFilesReadByRasttopnm)
{
    // Widths 1, 3 and 17 give an odd number of bytes a row at depths 1, 8 and 24 alike, so the pad
    // byte is always in play. At 17 pixels a row has 3, 17 or 51 bytes.
    for (const Picture& p : kPictures)
        for (int w : {1, 3, 17})
            for (bool noisy : {false, true}) {
                SCOPED_TRACE(std::string(p.name) + " width " + std::to_string(w) +
                             (noisy ? " noisy" : " runs"));
                DigitalImage im;
                p.make(im, w, noisy);
                std::vector<unsigned char> expect = fixtures::rgbPixels(im);
                // compressRLE changes the picture in place, so it is tried on a copy and im goes
                // to the writer as it was made. The result foretells the type that the file must
                // carry.
                DigitalImage probe;
                probe.copy(&im);
                bool rle = im._type != DIRGB && im._type != DIBGR && probe.compressRLE() == DIOk;
                if (!noisy && im._type != DIRGB && im._type != DIBGR) {
                    EXPECT_TRUE(rle) << "pictures of runs are stored run-length coded";
                }
                std::string path = dir.path("out.ras");
                ASSERT_EQ(im.writeKorvaRaster(path.c_str()), DIOk);
                std::vector<unsigned char> file = fixtures::readFile(path);
                // Type 2 is run-length coded, 3 is red-first true colour, and 1 covers the rest,
                // blue-first true colour included.
                EXPECT_EQ(headerField(file, 5), rle ? 2u : im._type == DIRGB ? 3u : 1u);
                if (!rle) {
                    // Rows are rounded up to 16 bits. 17 pixels of 8 bits are 136 bits, (136 + 15)
                    // / 16 is 9 units, so a row has 18 bytes and 40 rows have 720.
                    uint32_t padded = ((w * im._depth + 15) / 16) * 2;
                    EXPECT_EQ(headerField(file, 4), padded * 40) << "length with padding";
                }
                int rc;
                std::string out = fixtures::shell("rasttopnm " + path + " 2>/dev/null", &rc);
                ASSERT_EQ(rc, 0);
                fixtures::Pnm pnm;
                ASSERT_TRUE(fixtures::parsePnm(out, pnm));
                EXPECT_EQ(pnm.width, w);
                EXPECT_EQ(pnm.height, 40);
                EXPECT_EQ(pnm.rgb, expect);
                // And our reader agrees with what we wrote.
                DigitalImage back;
                ASSERT_EQ(back.readImageFile(path.c_str()), DIOk);
                EXPECT_EQ(fixtures::rgbPixels(back), expect);
            }
}

TEST_F(NetpbmCheck, PnmtorastFilesReadByUs)
{
    for (const Picture& p : kPictures)
        for (int w : {1, 3, 17})
            for (const char* flag : {"-standard", "-rle"}) {
                SCOPED_TRACE(std::string(p.name) + " width " + std::to_string(w) + " " + flag);
                DigitalImage im;
                p.make(im, w, true);
                if (im._type == DIColormap)
                    im._data[0] = 1;
                std::vector<unsigned char> rgb = fixtures::rgbPixels(im);
                std::string pnm = dir.path("in.pnm");
                // A P6 file is this text and then three raw bytes a pixel, the very layout that
                // rgbPixels returns.
                std::string head = "P6\n" + std::to_string(w) + " 40\n255\n";
                std::vector<unsigned char> bytes(head.begin(), head.end());
                bytes.insert(bytes.end(), rgb.begin(), rgb.end());
                fixtures::writeFile(pnm, bytes);
                // One-bit pictures go in as a bitmap; few-colour ones get a
                // colormap from the writer itself.
                std::string conv = "cat " + pnm + " | ";
                // -th thresholds where pgmtopbm would otherwise dither, so black and white pixels
                // keep their places.
                if (im._type == DIMonochrome)
                    conv = "ppmtopgm " + pnm + " | pgmtopbm -th | ";
                std::string ras = dir.path("in.ras");
                int rc;
                fixtures::shell(conv + "pnmtorast " + flag + " > " + ras + " 2>/dev/null", &rc);
                ASSERT_EQ(rc, 0);
                std::vector<unsigned char> file = fixtures::readFile(ras);
                // headerField does not check bounds, so the full header must be there before it is
                // read.
                ASSERT_GE(file.size(), 32u);
                DigitalImage back;
                ASSERT_EQ(back.readImageFile(ras.c_str()), DIOk);
                EXPECT_EQ(back._width, uint32_t(w));
                // pnmtorast chooses the depth itself, so the header is the measure here, not the
                // source picture.
                EXPECT_EQ(back._depth, headerField(file, 3));
                fixtures::Pnm theirs;
                ASSERT_TRUE(fixtures::parsePnm(fixtures::shell("rasttopnm " + ras + " 2>/dev/null"),
                                               theirs));
                EXPECT_EQ(fixtures::rgbPixels(back), theirs.rgb) << "as netpbm reads it";
                // This netpbm release writes the rows of one-bit files as
                // zeros (its own reader sees them blank), so only the other
                // types can be held to the source picture.
                if (im._type != DIMonochrome) {
                    EXPECT_EQ(fixtures::rgbPixels(back), rgb);
                }
            }
}

TEST_F(NetpbmCheck, OneBitColoursSurvive)
{
    // Black for 0 and white for 1 must not come back inverted.
    DigitalImage im;
    fixtures::monoImage(im, 11, 3, [](int x, int y) { return x > y; });
    // Only the two colours trade places and the bits stay. A writer or reader that took 1 for
    // black without looking at the map would give the negative.
    std::swap(im._colormap[0], im._colormap[1]);
    std::vector<unsigned char> want = fixtures::rgbPixels(im);
    std::string path = dir.path("inv.ras");
    ASSERT_EQ(im.writeKorvaRaster(path.c_str()), DIOk);
    fixtures::Pnm pnm;
    ASSERT_TRUE(fixtures::parsePnm(fixtures::shell("rasttopnm " + path + " 2>/dev/null"), pnm));
    EXPECT_EQ(pnm.rgb, want);
    DigitalImage back;
    ASSERT_EQ(back.readKorvaRaster(path.c_str()), DIOk);
    EXPECT_EQ(fixtures::rgbPixels(back), want);
}

// what names the case in a failure message, and status is what readKorvaRaster must return for the
// bytes in file.
struct Hostile {
    const char* what;
    std::vector<unsigned char> file;
    int status;
};

// head is passed by value, so the caller's bytes stay as they are while the copy grows by n bytes
// of v.
std::vector<unsigned char> withBody(std::vector<unsigned char> head, size_t n, unsigned char v = 0)
{
    head.insert(head.end(), n, v);
    return head;
}

// The sizes in a header are claims to be held against the file and each other. A 2 by 2 picture
// has 4 bytes, at worst 8 when each is escaped, so a stream of 9 cannot belong to it. Six coded
// bytes give at most two runs of 256, nowhere near 100 million pixels. A picture without columns
// needs no row bytes, so no file would look too short for it, and it must be refused by its
// dimensions.
TEST(RasterRead, HostileFilesGiveAStatus)
{
    const uint32_t M = 0x59a66a95;
    std::vector<unsigned char> shortHead = be32({M, 1, 1, 8, 0, 1, 0});
    // Seven words are 28 bytes; zeros fill up to 31, one short of a header.
    shortHead.resize(31);
    // The words are magic, width, height, depth, data length, type, map type and map length, and
    // the body is the map, then the rows. "map of 257" thus has 771 map bytes, three a colour, and
    // 2 for one padded pixel. In "rows cut short" a row of 17 is padded to 18, so four rows need
    // 72 bytes and 71 are there.
    Hostile cases[] = {
        {"header of 31 bytes", shortHead, DIUnknownFormat},
        {"wrong magic", withBody(be32({0x59a66a96, 1, 1, 8, 2, 1, 0, 0}), 2), DIUnknownFormat},
        {"depth 4", withBody(be32({M, 1, 1, 4, 2, 1, 0, 0}), 2), DIUnsupported},
        {"type 5", withBody(be32({M, 1, 1, 8, 2, 5, 0, 0}), 2), DIUnsupported},
        {"maptype 3", withBody(be32({M, 1, 1, 8, 2, 1, 3, 3}), 5), DIUnknownFormat},
        {"empty map", withBody(be32({M, 1, 1, 8, 2, 1, 1, 0}), 2), DIFailed},
        {"map not in threes", withBody(be32({M, 1, 1, 8, 2, 1, 1, 4}), 6), DIFailed},
        {"map of 257", withBody(be32({M, 1, 1, 8, 2, 1, 1, 771}), 773), DIFailed},
        {"one-bit with one colour", withBody(be32({M, 8, 1, 1, 2, 1, 1, 3}), 5), DIFailed},
        {"map cut short", withBody(be32({M, 1, 1, 8, 2, 1, 1, 6}), 4), DIReadFailed},
        {"rows cut short", withBody(be32({M, 17, 4, 8, 72, 1, 0, 0}), 71), DIReadFailed},
        {"huge picture", withBody(be32({M, 65535, 65535, 24, 0, 1, 0, 0}), 16), DIUnsupported},
        {"large picture, small file", withBody(be32({M, 10000, 10000, 8, 0, 1, 0, 0}), 16),
         DIReadFailed},
        {"stream longer than the file", withBody(be32({M, 16, 16, 8, 400, 2, 0, 0}), 20),
         DIReadFailed},
        {"stream longer than the rows allow", withBody(be32({M, 2, 2, 8, 9, 2, 0, 0}), 9),
         DIFailed},
        {"no columns, 100 million rows", be32({M, 0, 100000000, 24, 0, 1, 0, 0}), DIUnsupported},
        {"no rows", withBody(be32({M, 8, 0, 8, 0, 1, 0, 0}), 8), DIUnsupported},
        {"tiny stream, large picture", withBody(be32({M, 10000, 10000, 8, 6, 2, 0, 0}), 6, 0x80),
         DIReadFailed},
    };
    TempDir dir;
    for (const Hostile& c : cases) {
        std::string path = dir.path("h.ras");
        fixtures::writeFile(path, c.file);
        DigitalImage im;
        EXPECT_EQ(im.readKorvaRaster(path.c_str()), c.status) << c.what;
        // A failed read must leave the picture empty, not partly filled, whichever check stopped
        // it.
        EXPECT_EQ(im._type, DINone) << c.what;
        EXPECT_EQ(im._data, nullptr) << c.what;
    }
    EXPECT_EQ(DigitalImage::fileFormat(dir.path("nothing").c_str()), DIFileUnknown);
    fixtures::writeFile(dir.path("short"), shortHead);
    EXPECT_EQ(DigitalImage::fileFormat(dir.path("short").c_str()), DIFileUnknown);
    DigitalImage im;
    // For a missing file the general reader reports an unknown format, while the raster reader
    // reports the failed open.
    EXPECT_EQ(im.readImageFile(dir.path("nothing").c_str()), DIUnknownFormat);
    EXPECT_EQ(im.readKorvaRaster(dir.path("nothing").c_str()), DIOpenFailed);
}

TEST(RasterRead, DefaultMapsAndEitherLength)
{
    const uint32_t M = 0x59a66a95;
    TempDir dir;
    std::string path = dir.path("a.ras");
    // Depth 8 without a map is a grey ramp; a length without the row pad
    // (as older writers put it) is read the same.
    fixtures::writeFile(path, withBody(be32({M, 3, 2, 8, 6, 1, 0, 0}), 8, 77));
    DigitalImage im;
    ASSERT_EQ(im.readKorvaRaster(path.c_str()), DIOk);
    EXPECT_EQ(im._type, DIColormap);
    EXPECT_EQ(im._numColors, 256u);
    EXPECT_EQ(im._colormap[77].green, 77);
    // The file holds 8 bytes, two rows of 3 pixels and a pad, although its header says 6. The pads
    // are dropped.
    EXPECT_EQ(fixtures::bytes(im), std::vector<unsigned char>(6, 77));
    // A map of two entries with an index beyond it is clamped on use.
    std::vector<unsigned char> f = be32({M, 2, 1, 8, 2, 1, 1, 6});
    // The map lies channel by channel: reds 10, 20, greens 11, 21, blues 12, 22. The last two
    // bytes are the pixels 0 and 200, and 200 takes the second colour, 20, 21, 22.
    for (unsigned char b : {10, 20, 11, 21, 12, 22, 0, 200})
        f.push_back(b);
    fixtures::writeFile(path, f);
    // im still holds the grey picture, so this also shows that a read replaces what was there.
    ASSERT_EQ(im.readKorvaRaster(path.c_str()), DIOk);
    EXPECT_EQ(fixtures::rgbPixels(im), (std::vector<unsigned char>{10, 11, 12, 20, 21, 22}));
}

TEST(RasterWrite, RefusesWhatCannotBeWritten)
{
    TempDir dir;
    std::string path = dir.path("none.ras");
    DigitalImage im;
    EXPECT_EQ(im.writeKorvaRaster(path.c_str()), DIFailed);
    EXPECT_TRUE(fixtures::readFile(path).empty());
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "no file for an empty picture";
    fixtures::monoImage(im, 8, 1, [](int, int) { return true; });
    EXPECT_EQ(im.writeKorvaRaster(dir.path("no/such/dir.ras").c_str()), DIOpenFailed);
    // The format comes from the argument, so the .ras in the name does not help.
    EXPECT_EQ(im.writeImageFile(path.c_str(), DIFileUnknown), DIUnknownFormat);
}

}  // namespace
