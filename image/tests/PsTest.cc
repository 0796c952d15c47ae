/*
 * Checks the PostScript writer in two ways: Ghostscript renders its files and the pages are
 * compared pixel by pixel, and the text of the files is searched for exact lines. Two tests change
 * settings of the whole process. The locale test puts the C locale back before an assertion can
 * return, and the test of failing writes works in a forked child, so its file limit and ignored
 * signal end with that child.
 */
#include <gtest/gtest.h>

#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image/DigitalImage.h"
#include "image/tests/ImageFixtures.h"

namespace {

using fixtures::TempDir;

// Renders path at 144 dpi on a page of w x h device pixels.
bool render(const std::string& path, int w, int h, fixtures::Pnm& out)
{
    char size[128];
    // At 144 dpi a point is two device pixels, so a page of 17 by 11 pixels is 8.5 by 5.5 points.
    snprintf(size, sizeof size, "-dDEVICEWIDTHPOINTS=%g -dDEVICEHEIGHTPOINTS=%g", w / 2.0, h / 2.0);
    int rc;
    // -dFIXEDMEDIA holds the page to this size whatever the file asks for.
    std::string ppm = fixtures::shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r144 " +
                                          std::string(size) + " -dFIXEDMEDIA -sOutputFile=- " +
                                          path + " 2>/dev/null",
                                      &rc);
    // A page of another size counts as a failure, because the caller indexes its pixels by w and
    // h.
    return rc == 0 && fixtures::parsePnm(ppm, out) && out.width == w && out.height == h;
}

// GTEST_SKIP in SetUp keeps the test body from running. The directory is a member, so it is made
// anew for each test.
class GhostscriptCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fixtures::haveTool("gs"))
            GTEST_SKIP() << "ghostscript is not installed";
    }
    TempDir dir;
};

// The channels differ in formula so that a mirrored, turned or channel-swapped page cannot match:
// pixel (1, 2) is 21, 74, 33.
void colourful(int x, int y, unsigned char* c)
{
    c[0] = uint8_t(x * 19 + y), c[1] = uint8_t(y * 37), c[2] = uint8_t((x ^ y) * 11);
}

// One picture printed at one device pixel per image pixel, upright or
// turned a quarter counter-clockwise, must come back pixel for pixel.
TEST_F(GhostscriptCheck, RenderingMatchesThePicture)
{
    DigitalImage mono, inverse, rgb, bgr, cmap;
    fixtures::monoImage(mono, 17, 11, [](int x, int y) { return (x * 3 + y * 5) % 7 < 3; });
    // White for 1 bits: the mask must paint the 0 bits.
    fixtures::monoImage(inverse, 17, 11, [](int x, int y) { return (x * 3 + y * 5) % 7 < 3; });
    std::swap(inverse._colormap[0], inverse._colormap[1]);
    fixtures::trueColorImage(rgb, DIRGB, 13, 7, colourful);
    fixtures::trueColorImage(bgr, DIBGR, 13, 7, colourful);
    fixtures::colormapImage(cmap, 9, 5, {{255, 0, 0}, {0, 128, 255}, {30, 60, 90}},
                            [](int x, int y) { return (x + y) % 3; });
    for (DigitalImage* im : {&mono, &inverse, &rgb, &bgr, &cmap})
        for (bool landscape : {false, true}) {
            SCOPED_TRACE(std::to_string(im->_type) + (landscape ? " landscape" : " portrait"));
            int w = im->_width, h = im->_height;
            std::vector<unsigned char> want = fixtures::rgbPixels(*im);
            std::string path = dir.path("p.ps");
            // The quarter turn exchanges the sides: 17 by 11 pixels need a page of 11 by 17.
            int pw = landscape ? h : w, ph = landscape ? w : h;
            // The first two numbers are the middle of the page in points, the next two the size of
            // the picture before it is turned. For 17 pixels upright that is 4.25 and 8.5.
            ASSERT_EQ(im->writeImagePSFile(path.c_str(), pw / 4.0f, ph / 4.0f, w / 2.0f, h / 2.0f,
                                           landscape ? 90.0f : 0.0f),
                      DIOk);
            fixtures::Pnm page;
            ASSERT_TRUE(render(path, pw, ph, page));
            // Counting the differences gives one failure for a picture instead of one for each
            // byte.
            int bad = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // A quarter turn counter-clockwise puts the top row on
                    // the left, read upwards.
                    int px = landscape ? y : x, py = landscape ? w - 1 - x : y;
                    // The page is indexed with its own width pw, the picture with w. Turned, pixel
                    // (0, 0) of the 17 wide picture is looked up in column 0, row 16.
                    for (int c = 0; c < 3; ++c)
                        if (page.rgb[3 * (py * pw + px) + c] != want[3 * (y * w + x) + c])
                            ++bad;
                }
            EXPECT_EQ(bad, 0);
        }
}

TEST(PostScript, TextLayout)
{
    TempDir dir;
    DigitalImage im;
    fixtures::trueColorImage(im, DIBGR, 13, 2, colourful);
    std::string path = dir.path("t.ps");
    ASSERT_EQ(im.writeImagePSFile(path.c_str(), 306, 396.5f, 200, 100.25f, 90), DIOk);
    std::vector<unsigned char> b = fixtures::readFile(path);
    std::string s(b.begin(), b.end());
    // rfind with position 0 can match at the very start alone, so this asks what the file begins
    // with.
    EXPECT_EQ(s.rfind("%!PS-Adobe-3.0\n%%EndComments\n", 0), 0u);
    // The file puts size and angle before the centre, the reverse of the argument order, with two
    // decimals each.
    size_t page = s.find("%%Page: image 1\n\n200.00 100.25 90.00 306.00 396.50 13 2 ImageColor\n");
    ASSERT_NE(page, std::string::npos);
    // Twelve pixels a line, then the thirteenth alone.
    size_t row = s.find('\n', s.find("ImageColor\n", page)) + 1;
    // row is the blank line after the operator; the hex digits start one further on.
    EXPECT_EQ(s[row], '\n');
    // Twelve pixels of six hex digits are 72 characters.
    EXPECT_EQ(s.find('\n', row + 1) - (row + 1), 72u);
    EXPECT_NE(s.find("\nImageEnd\n\nshowpage\n\n%%Trailer\n%%EOF\n"), std::string::npos);
    unsigned char first[3];
    colourful(0, 0, first);
    char hex[8];
    snprintf(hex, sizeof hex, "%02x%02x%02x", first[0], first[1], first[2]);
    EXPECT_EQ(s.substr(row + 1, 6), hex) << "red, green, blue from a blue-first picture";
}

// The printf family takes its decimal sign from LC_NUMERIC, while PostScript reads numbers with a
// point. The writer must give points even when the program runs under a comma.
TEST(PostScript, NumbersInTheCLocale)
{
    TempDir dir;
    // A locale of our own whose only change is the decimal comma.
    std::string src =
        "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\ngrouping -1\n"
        "END LC_NUMERIC\n";
    for (const char* cat : {"LC_CTYPE", "LC_COLLATE", "LC_MONETARY", "LC_TIME", "LC_MESSAGES"})
        src += std::string(cat) + "\ncopy \"POSIX\"\nEND " + cat + "\n";
    fixtures::writeFile(dir.path("comma.src"), std::vector<unsigned char>(src.begin(), src.end()));
    // The exit status is not looked at, since setlocale below shows whether a usable locale came
    // out.
    fixtures::shell("localedef -c -i " + dir.path("comma.src") + " -f ANSI_X3.4-1968 " +
                    dir.path("comma") + " >/dev/null 2>&1");
    // LOCPATH sends the C library to the temporary directory and is needed only while setlocale
    // loads the locale.
    setenv("LOCPATH", dir.path("").c_str(), 1);
    const char* set = setlocale(LC_NUMERIC, "comma");
    unsetenv("LOCPATH");
    if (!set)
        GTEST_SKIP() << "no locale with a decimal comma could be made";
    char probe[16];
    // Shows that the comma is in force; otherwise the test could pass without testing anything.
    snprintf(probe, sizeof probe, "%.2f", 1.5);
    EXPECT_STREQ(probe, "1,50");
    DigitalImage im;
    fixtures::monoImage(im, 8, 1, [](int, int) { return true; });
    std::string path = dir.path("c.ps");
    int st = im.writeImagePSFile(path.c_str(), 1.5f, 2.25f, 3, 4, 0);
    // Reset ahead of the ASSERT, which may return, so later tests do not inherit the comma.
    setlocale(LC_NUMERIC, "C");
    ASSERT_EQ(st, DIOk);
    std::vector<unsigned char> b = fixtures::readFile(path);
    EXPECT_NE(std::string(b.begin(), b.end()).find("3.00 4.00 0.00 1.50 2.25 8 1 Image1\n"),
              std::string::npos);
}

// The writer runs in a child limited to a few kilobytes of file, so its
// writes fail part way; the failed file must be gone.
TEST(PostScript, FailedWriteRemovesTheFile)
{
    TempDir dir;
    std::string path = dir.path("full.ps");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default SIGXFSZ kills a process that writes past its limit. Ignored, the write fails
        // with an error that the writer can handle.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {8192, 8192};
        setrlimit(RLIMIT_FSIZE, &lim);
        DigitalImage im;
        // 200 by 200 pixels at six hex digits are 240000 characters, far more than 8192 bytes.
        fixtures::trueColorImage(im, DIRGB, 200, 200, colourful);
        // _exit hands the status to the parent and runs neither destructors nor exit handlers in
        // the copied test program.
        _exit(im.writeImagePSFile(path.c_str(), 100, 100, 100, 100, 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child ended by a signal has no exit status to compare.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), DIWriteFailed);
    EXPECT_NE(access(path.c_str(), F_OK), 0);

    DigitalImage none;
    EXPECT_EQ(none.writeImagePSFile(path.c_str(), 0, 0, 1, 1, 0), DIFailed);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    DigitalImage im;
    fixtures::monoImage(im, 8, 1, [](int, int) { return true; });
    EXPECT_EQ(im.writeImagePSFile(dir.path("no/dir.ps").c_str(), 0, 0, 1, 1, 0), DIOpenFailed);
}

}  // namespace
