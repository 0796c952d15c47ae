// Valid files and streams, damaged at random: every reader must answer
// with a status, and whatever it accepts must be a whole picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "image/DigitalImage.h"
#include "image/DigitalImageXdr.h"
#include "image/tests/ImageFixtures.h"

namespace {

// LV_FUZZ_SEED and LV_FUZZ_ROUNDS make longer runs by hand, e.g.
// LV_FUZZ_ROUNDS=20000 build-asan/bin/image_test --gtest_filter=Mutation.*
int envInt(const char* name, int fallback)
{
    const char* v = getenv(name);
    return v ? atoi(v) : fallback;
}

// Works on its own copy, so the seed stays intact for later rounds. The result may still be valid:
// the cut can keep the full length, and a changed byte can receive its old value. The last kind
// picks one of the first eight words and sets bit 0x40 in its leading byte, which makes a
// big-endian word at least 1073741824.
std::vector<unsigned char> damage(std::vector<unsigned char> b, std::mt19937& rng)
{
    switch (rng() % 3) {
    case 0:  // cut short
        b.resize(rng() % (b.size() + 1));
        break;
    case 1:  // a few bytes changed
        for (int i = 0, n = 1 + rng() % 4; i < n && !b.empty(); ++i)
            b[rng() % b.size()] = uint8_t(rng());
        break;
    default:  // a header word made large
        if (b.size() >= 32) {
            size_t at = 4 * (rng() % 8);
            b[at] = uint8_t(rng() | 0x40);
        }
    }
    return b;
}

// An accepted picture can be used: its rows are all there.
void expectWhole(DigitalImage& im)
{
    if (im._type == DINone)
        return;
    // ASSERT in a helper leaves only the helper; the calling loop goes on with its next round.
    ASSERT_EQ(im.uncompress(), DIOk);
    EXPECT_TRUE(im.pixelsPresent());
    if (im._type == DIColormap || im._type == DIMonochrome) {
        EXPECT_GE(im._numColors, 1u);
    }
    // Converting a copy makes the library read the pixels and the map, so a short buffer shows up
    // under a memory checker.
    DigitalImage c;
    ASSERT_EQ(c.copy(&im), DIOk);
    EXPECT_EQ(c.convertTo(DIRGB), DIOk);
}

TEST(Mutation, FilesAndStreams)
{
    fixtures::TempDir dir;
    DigitalImage rle, plain, rgb;
    fixtures::colormapImage(rle, 33, 20, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
                            [](int x, int y) { return (x / 5 + y / 4) % 3; });
    fixtures::monoImage(plain, 17, 9, [](int x, int y) { return (x * 7 + y * 3) % 5 == 0; });
    fixtures::trueColorImage(rgb, DIRGB, 19, 11, [](int x, int y, unsigned char* c) {
        c[0] = uint8_t(x * 9), c[1] = uint8_t(y * 20), c[2] = uint8_t(x * y);
    });
    std::vector<std::vector<unsigned char>> seeds;
    for (DigitalImage* im : {&rle, &plain, &rgb}) {
        ASSERT_EQ(im->writeKorvaRaster(dir.path("s.ras").c_str()), DIOk);
        seeds.push_back(fixtures::readFile(dir.path("s.ras")));
        // The JPEG and XDR seeds below are made from the same pictures, so they are unpacked
        // again, whatever form the raster writer left them in.
        im->uncompress();
    }
    ASSERT_EQ(rgb.writeJPEG(dir.path("s.jpg").c_str()), DIOk);
    seeds.push_back(fixtures::readFile(dir.path("s.jpg")));

    // A fixed default seed makes a failing round repeatable, since mt19937 gives the same sequence
    // everywhere.
    std::mt19937 rng(envInt("LV_FUZZ_SEED", 1234));
    const int rounds = envInt("LV_FUZZ_ROUNDS", 300);
    for (int round = 0; round < rounds; ++round) {
        // The four seeds take turns, so 300 rounds give 75 to each.
        const std::vector<unsigned char>& seed = seeds[round % seeds.size()];
        std::string path = dir.path("m.bin");
        fixtures::writeFile(path, damage(seed, rng));
        DigitalImage im;
        int st = im.readImageFile(path.c_str());
        // Relies on the status codes lying in one range from DIOk to DINoMemory.
        EXPECT_TRUE(st >= DIOk && st <= DINoMemory) << st;
        if (st == DIOk) {
            expectWhole(im);
        } else {
            EXPECT_EQ(im._type, DINone);
        }
    }

    std::vector<unsigned char> xdr(8192);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(xdr.data()), xdr.size(), XDR_ENCODE);
    ASSERT_TRUE(xdr_digital_image(&x, &rle));
    // Cut to the bytes written, 64 of header and map plus 660 pixels; otherwise most damage would
    // fall in the unused tail.
    xdr.resize(xdr_getpos(&x));
    xdr_destroy(&x);
    for (int round = 0; round < rounds; ++round) {
        std::vector<unsigned char> b = damage(xdr, rng);
        XDR in;
        xdrmem_create(&in, reinterpret_cast<char*>(b.data()), b.size(), XDR_DECODE);
        DigitalImage im;
        if (xdr_digital_image(&in, &im)) {
            expectWhole(im);
        } else {
            EXPECT_EQ(im._data, nullptr);
        }
        xdr_destroy(&in);
    }
}

}  // namespace
