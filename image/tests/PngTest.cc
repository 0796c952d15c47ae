/*
 * Writes pictures as PNG and has pngtopnm decode them, so that the writer is judged by an
 * independent reader. Pictures of several storage kinds are built in memory, their RGB bytes are
 * noted, and the decoded bytes must equal them. The other two tests need no outside tool: one
 * looks at the status and at the disk after refused writes, the other at how a name leads to a
 * format.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "image/DigitalImage.h"
#include "image/tests/ImageFixtures.h"

namespace {

using fixtures::TempDir;

// Each channel has its own formula, so exchanged channels or axes show: pixel (2, 1) is 22, 23,
// 21.
void shaded(int x, int y, unsigned char* c)
{
    c[0] = uint8_t(x * 11), c[1] = uint8_t(y * 23), c[2] = uint8_t((x ^ y) * 7);
}

TEST(PngFiles, EveryKindOfPictureReadsBackWithPngtopnm)
{
    if (!fixtures::haveTool("pngtopnm"))
        GTEST_SKIP() << "netpbm is not installed";
    TempDir dir;
    DigitalImage mono, cmap, stray, rgb, bgr, packed;
    fixtures::monoImage(mono, 17, 5, [](int x, int y) { return (x + y) % 3 == 0; });
    fixtures::colormapImage(cmap, 9, 4, {{255, 0, 0}, {0, 128, 255}, {30, 60, 90}},
                            [](int x, int y) { return (x + y) % 3; });
    // Indices past the map take its last colour, as every other writer has it.
    fixtures::colormapImage(stray, 6, 2, {{10, 20, 30}, {200, 100, 0}},
                            [](int x, int) { return x < 3 ? 0 : 1; });
    // Byte 5 ends the first row and held 1; 200 clamped to a map of two is 1 again.
    stray._data[5] = 200;
    fixtures::trueColorImage(rgb, DIRGB, 13, 7, shaded);
    fixtures::trueColorImage(bgr, DIBGR, 13, 7, shaded);
    fixtures::colormapImage(packed, 40, 3, {{1, 2, 3}, {4, 5, 6}}, [](int, int) { return 0; });
    ASSERT_EQ(packed.compress(DICompressRLE), DIOk);
    for (DigitalImage* im : {&mono, &cmap, &stray, &rgb, &bgr, &packed}) {
        SCOPED_TRACE(im->_type);
        // Taken before the write, so a writer that altered the picture could not alter the
        // expectation with it.
        std::vector<unsigned char> want = fixtures::rgbPixels(*im);
        int w = int(im->_width), h = int(im->_height);
        std::string path = dir.path("out.png");
        ASSERT_EQ(im->writeImageFile(path.c_str(), DIFilePNG), DIOk);
        int rc;
        fixtures::Pnm pnm;
        ASSERT_TRUE(
            fixtures::parsePnm(fixtures::shell("pngtopnm " + path + " 2>/dev/null", &rc), pnm));
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(pnm.width, w);
        EXPECT_EQ(pnm.height, h);
        EXPECT_EQ(pnm.rgb, want);
    }
}

TEST(PngFiles, RefusalsAndFailuresLeaveNoFile)
{
    TempDir dir;
    DigitalImage none;
    std::string path = dir.path("none.png");
    EXPECT_EQ(none.writePNG(path.c_str()), DIFailed);
    // The status alone would not tell whether an empty file was left behind.
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    DigitalImage rgb;
    fixtures::trueColorImage(rgb, DIRGB, 4, 4, shaded);
    EXPECT_EQ(rgb.writePNG(dir.path("no/such/dir.png").c_str()), DIOpenFailed);
    EXPECT_NE(rgb.writeError(), 0);
}

TEST(FileNames, TheExtensionNamesTheForm)
{
    struct Case {
        const char* name;
        DIFileFormat form;
    } cases[] = {
        {"bob.jpg", DIFileJPEG},   {"/a/b/BOB.JPEG", DIFileJPEG},  {"bob.png", DIFilePNG},
        {"x.Png", DIFilePNG},      {"bob.ps", DIFilePostScript},   {"bob.eps", DIFilePostScript},
        {"bob.ras", DIFileRaster}, {"bob", DIFileUnknown},         {"bob.gif", DIFileUnknown},
        {".png", DIFileUnknown},   {"dir.jpg/bob", DIFileUnknown}, {"", DIFileUnknown},
        {nullptr, DIFileUnknown},
    };
    // A null char pointer must not be streamed, hence the substitute text.
    for (const Case& c : cases)
        EXPECT_EQ(DigitalImage::formatForName(c.name), c.form) << (c.name ? c.name : "(null)");
}

}  // namespace
