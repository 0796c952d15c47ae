/*
 * Checks the picture sources against pictures the tests work out for themselves. Clips are written
 * to a scratch folder, opened as a Y4mSource and grabbed in order, and their bytes compared with
 * the values that the clip writer's formula or known noise gives. The synthetic camera is held
 * against a pixel model, and one shared template runs both kinds of source through grab_scaled at
 * several sizes. The checks count on a successful grab moving the source to its next picture, so
 * the order and number of grabs matter. The last test reaches the camera through the imv calls.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture/SyntheticCamera.h"
#include "capture/Y4mSource.h"
#include "capture/tests/TestFiles.h"
#include "video/ImvImage.h"
#include "video/imv.h"

namespace {

// The buffer takes its size from the source before the grab, three bytes a pixel. EXPECT is used
// because ASSERT cannot leave a function that returns a value; a failed grab still hands back the
// buffer, zeros if nothing was written.
std::vector<unsigned char> grab(CaptureSource& s)
{
    std::vector<unsigned char> p(static_cast<size_t>(s.width()) * s.height() * 3);
    EXPECT_EQ(s.grab(p.data()), 0);
    return p;
}

TEST(SyntheticCamera, PortsCarryTheirStandard)
{
    SyntheticCamera cam;
    struct {
        int port, width, height;
        const char* standard;
    } cases[] = {{0, 640, 480, "NTSC"}, {1, 640, 480, "NTSC"}, {2, 768, 576, "PAL"}};
    for (const auto& c : cases) {
        ASSERT_EQ(cam.set_port(c.port), 0);
        EXPECT_EQ(cam.width(), c.width);
        EXPECT_EQ(cam.height(), c.height);
        EXPECT_STREQ(cam.standard(), c.standard);
    }
    // The loop leaves the camera on port 2, and a refused port must not disturb that choice.
    EXPECT_EQ(cam.set_port(3), -1);
    EXPECT_EQ(cam.port(), 2);
}

// The same frame number gives the same picture; the next one moves only
// part of it, so that replenishment has still cells to skip.
TEST(SyntheticCamera, DeterministicWithLocalMotion)
{
    SyntheticCamera a, b;
    b.set_frame(7);
    a.set_frame(7);
    auto p7 = grab(a);
    EXPECT_EQ(p7, grab(b));
    // No set_frame comes before this grab: the first one has moved the counter from 7 to 8.
    auto p8 = grab(a);
    size_t changed = 0;
    for (size_t i = 0; i < p7.size(); i++)
        changed += p7[i] != p8[i];
    // Bytes are counted, not pixels. A 640x480 picture has 921600, so fewer than 230400 may
    // differ; the box covers 128x96 pixels, or 36864 bytes, and its old and new places together
    // stay well under that.
    EXPECT_GT(changed, 1000u);
    EXPECT_LT(changed, p7.size() / 4);
    // Colour: the second bar is yellow, far from grey.
    EXPECT_LT(p7[(640 / 8 + 4) * 3 + 1], 64);
}

TEST(Y4mSource, LoopsOverTheClip)
{
    ScratchDir dir;
    write_y4m(dir.file("a.y4m"), 64, 64, 3);
    Y4mSource clip;
    ASSERT_EQ(clip.open(dir.file("a.y4m").c_str()), 0) << clip.error();
    EXPECT_STREQ(clip.standard(), "FILE");
    unsigned char first[4] = {};
    // Seven grabs of three pictures pass the end twice: n = 3 and n = 6 must show picture 0 again.
    for (int n = 0; n < 7; n++) {
        auto p = grab(clip);
        EXPECT_EQ(p[0], (n % 3) * 10) << n;
        // Column 3 lies at byte 9, as pixels are packed in threes, and adds 3 to the picture's
        // base luma.
        EXPECT_EQ(p[3 * 3], (n % 3) * 10 + 3) << n;
        EXPECT_EQ(p[1], 100 + n % 3);
        EXPECT_EQ(p[2], 150);
        if (n == 0)
            std::memcpy(first, p.data(), 4);
    }
}

// Chroma layouts are repeated to every pixel; odd sizes are cut to whole
// multiples of 32.
TEST(Y4mSource, ChromaLayoutsAndSizes)
{
    ScratchDir dir;
    // The out sizes round down: 290 gives 9 * 32 = 288, 100 gives 96 and 70 gives 64. Mono has no
    // chroma planes, so the neutral 128 is expected.
    struct {
        const char* chroma;
        int w, h, out_w, out_h, u;
    } cases[] = {{"420jpeg", 352, 290, 352, 288, 100},
                 {"422", 100, 70, 96, 64, 100},
                 {"444", 64, 64, 64, 64, 100},
                 {"mono", 640, 480, 640, 480, 128}};
    for (const auto& c : cases) {
        std::string path = dir.file(std::string(c.chroma) + ".y4m");
        write_y4m(path, c.w, c.h, 1, c.chroma);
        Y4mSource clip;
        ASSERT_EQ(clip.open(path.c_str()), 0) << c.chroma << ": " << clip.error();
        EXPECT_EQ(clip.width(), c.out_w) << c.chroma;
        EXPECT_EQ(clip.height(), c.out_h) << c.chroma;
        auto p = grab(clip);
        // In the far corner a chroma index that runs too far leaves the U plane and meets V's 150
        // instead of 100.
        size_t last = p.size() - 3;
        EXPECT_EQ(p[last + 1], c.u) << c.chroma;
        EXPECT_EQ(p[last + 2], c.chroma == std::string("mono") ? 128 : 150) << c.chroma;
    }
}

// The synthetic camera's picture worked out pixel by pixel, as the
// camera first drew it whole: bars over checkerboards, the box, the bar.
std::vector<unsigned char> synthetic_model(unsigned long frame, int port, int w, int h)
{
    static const unsigned char bars[8][3] = {{235, 128, 128}, {210, 16, 146},  {170, 166, 16},
                                             {145, 54, 34},   {106, 202, 222}, {81, 90, 240},
                                             {41, 240, 110},  {16, 128, 128}};
    // A triangle wave of period 2 * span, so the box turns at the edges without a jump. With span
    // 512, t = 512 gives 512 and t = 513 gives 1024 - 513 = 511. The span must be above zero, or
    // the remainder divides by zero.
    auto bounce = [](unsigned long t, int span) {
        int p = static_cast<int>(t % (2UL * span));
        return p <= span ? p : 2 * span - p;
    };
    const int bw = w / 5, bh = h / 5;
    const int bx = bounce(frame * 6, w - bw), by = bounce(frame * 4, h - bh);
    std::vector<unsigned char> p(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char* o = &p[(static_cast<size_t>(y) * w + x) * 3];
            // The order of the branches is the order of the layers: this bar hides the box, and
            // the box hides the background. At frame 300 the bar fills columns 0 to 299 of the
            // bottom eight rows; it starts again from nothing when the frame number reaches a
            // multiple of w.
            if (y >= h - 8 && x < static_cast<int>(frame % w)) {
                o[0] = o[1] = o[2] = 235;
            } else if (x >= bx && x < bx + bw && y >= by && y < by + bh) {
                // Adding x and y makes the stripes diagonal, and the frame shifts them one pixel
                // at a time. The pattern repeats every 8, so taking the frame modulo 16 causes no
                // jump.
                int stripe = ((x - bx + y - by + static_cast<int>(frame % 16)) / 4) & 1;
                // Luma rises down the box and drops by 40 on a stripe. With bh = 96 it goes from
                // 120 to 120 + 9500 / 96 = 218, so it stays within a byte.
                o[0] = static_cast<unsigned char>(120 + (y - by) * 100 / bh - stripe * 40);
                o[1] = 110;
                o[2] = 160;
            } else if (y < h / 2) {
                // The bars turn by three places for each port: port 2 starts at entry 6 and wraps
                // to 0 after entry 7.
                std::memcpy(o, bars[(x * 8 / w + port * 3) % 8], 3);
            } else {
                // The shift goes from 0 to 3 over the four quarters of the width, which makes
                // checker cells of 1, 2, 4 and 8 pixels. The finest cells show up a sample taken
                // one pixel off.
                int shift = x * 4 / w;
                o[0] = ((x >> shift) ^ (y >> shift)) & 1 ? 200 : 50;
                o[1] = static_cast<unsigned char>(64 + x * 128 / w);
                o[2] = static_cast<unsigned char>(64 + (y - h / 2) * 128 / (h - h / 2));
            }
        }
    return p;
}

// A source asked for a picture at another size renders or converts only
// the pixels the scaler would keep: each grab_scaled against its whole
// picture (model(frame)) sampled pixel by pixel here, at the whole size,
// at send sizes and larger.
template <class Model>
void expect_scaled_grabs_match(CaptureSource& source, Model model, const char* what)
{
    // Read once, so the source must keep its size through all the grabs below.
    const int W = source.width(), H = source.height();
    const int sizes[][2] = {
        {W, H}, {W / 2, H / 2}, {W / 8, H / 8}, {W / 2 + 8, H / 4 + 4}, {W + 16, H + 8}};
    // The frame number runs on through all sizes, 15 grabs in all, in step with the source's own
    // count. The source must therefore come in standing at the picture that model(0) describes.
    int frame = 0;
    for (const auto& size : sizes)
        for (int round = 0; round < 3; round++, frame++) {
            const int w = size[0], h = size[1];
            auto full = model(frame);
            std::vector<unsigned char> got(static_cast<size_t>(w) * h * 3);
            ASSERT_EQ(source.grab_scaled(got.data(), w, h), 0) << what;
            int wrong = 0;
            for (int y = 0; y < h && !wrong; y++)
                for (int x = 0; x < w && !wrong; x++) {
                    // Positions round down. From 640 to 328 columns, x = 3 takes 1920 / 328 = 5;
                    // at 656 columns x = 1 takes 640 / 656 = 0, so the first pixel is repeated.
                    const size_t from = (static_cast<size_t>(y * H / h) * W + x * W / w) * 3;
                    // A difference ends both loops, so a bad picture reports its first wrong pixel
                    // and not thousands.
                    wrong = std::memcmp(&got[(static_cast<size_t>(y) * w + x) * 3], &full[from], 3);
                    EXPECT_EQ(wrong, 0) << what << " at " << w << "x" << h << " frame " << frame
                                        << ": pixel " << x << "," << y;
                }
        }
}

TEST(SendSize, TheSourcesKeepWhatTheScalerWouldKeep)
{
    for (int port : {0, 2}) {
        SyntheticCamera camera;
        camera.set_port(port);
        // Far enough on for the frame counter's bar to show.
        const unsigned long first = 300;
        camera.set_frame(first);
        expect_scaled_grabs_match(
            camera,
            [&](int n) {
                return synthetic_model(first + n, port, camera.width(), camera.height());
            },
            port ? "synthetic PAL" : "synthetic NTSC");
    }
    // Clips of noise in every plane, some cut to whole multiples of 32.
    ScratchDir dir;
    struct {
        const char* chroma;
        int w, h;
    } clips[] = {{"420jpeg", 100, 70},
                 {"420jpeg", 64, 32},
                 {"422", 64, 64},
                 {"444", 96, 32},
                 {"mono", 32, 32}};
    // A fixed start gives the same noise on every run, so a failure can be repeated.
    unsigned seed = 5;
    for (const auto& c : clips) {
        const std::string chroma = c.chroma;
        // Shifts from a luma position to its chroma sample: 420jpeg halves both ways, 422 only
        // across, 444 neither. Mono gets values too, but they affect neither its size nor its
        // samples.
        const int xs = chroma == "444" ? 0 : 1, ys = chroma == "420jpeg" ? 1 : 0;
        const int cw = (c.w + xs) >> xs, ch = (c.h + ys) >> ys;
        const size_t plane = static_cast<size_t>(c.w) * c.h;
        // For 420jpeg at 100x70 this is 7000 + 2 * 50 * 35 = 10500.
        const size_t bytes = plane + (chroma == "mono" ? 0 : 2 * static_cast<size_t>(cw) * ch);
        const int frames = 2;
        std::vector<std::vector<unsigned char>> pictures(frames, std::vector<unsigned char>(bytes));
        std::string path = dir.file(chroma + std::to_string(c.w) + ".y4m");
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fprintf(f, "YUV4MPEG2 W%d H%d F30:1 C%s\n", c.w, c.h, c.chroma);
        for (auto& picture : pictures) {
            for (unsigned char& b : picture) {
                seed = seed * 1103515245u + 12345u;
                // The low bits of such a generator repeat in short cycles, so the byte comes from
                // bits 16 to 23.
                b = static_cast<unsigned char>(seed >> 16);
            }
            std::fprintf(f, "FRAME\n");
            std::fwrite(picture.data(), 1, picture.size(), f);
        }
        // Closing flushes the buffered bytes, which must be in the file before the clip is opened.
        std::fclose(f);
        Y4mSource clip;
        ASSERT_EQ(clip.open(path.c_str()), 0) << clip.error();
        const int W = clip.width(), H = clip.height();
        expect_scaled_grabs_match(
            clip,
            [&](int n) {
                const std::vector<unsigned char>& in = pictures[n % frames];
                std::vector<unsigned char> p(static_cast<size_t>(W) * H * 3);
                for (int y = 0; y < H; y++)
                    for (int x = 0; x < W; x++) {
                        unsigned char* o = &p[(static_cast<size_t>(y) * W + x) * 3];
                        const size_t at = static_cast<size_t>(y >> ys) * cw + (x >> xs);
                        // Rows in the file stay c.w bytes apart when the picture is cut: a clip
                        // 100 wide is shown 96 wide, but row 1 still starts at byte 100.
                        o[0] = in[static_cast<size_t>(y) * c.w + x];
                        // A mono picture ends with its luma plane, so indexing past it here would
                        // read outside the vector.
                        o[1] = chroma == "mono" ? 128 : in[plane + at];
                        o[2] =
                            chroma == "mono" ? 128 : in[plane + static_cast<size_t>(cw) * ch + at];
                    }
                return p;
            },
            c.chroma);
    }
}

TEST(Y4mSource, DamagedClipsAreRefusedOrSkipped)
{
    ScratchDir dir;
    auto write = [&](const char* name, const char* text) {
        std::FILE* f = std::fopen(dir.file(name).c_str(), "wb");
        std::fputs(text, f);
        std::fclose(f);
        return dir.file(name);
    };
    const std::string bad[] = {
        write("magic.y4m", "YUV4MPEG3 W64 H64\nFRAME\n"),
        write("nowidth.y4m", "YUV4MPEG2 H64 C420\nFRAME\n"),
        write("huge.y4m", "YUV4MPEG2 W99999999 H64\nFRAME\n"),
        write("tiny.y4m", "YUV4MPEG2 W16 H16\nFRAME\n"),
        write("chroma.y4m", "YUV4MPEG2 W64 H64 C411\nFRAME\n"),
        write("short.y4m", "YUV4MPEG2 W64 H64\nFRAME\nabc"),
        dir.file("missing.y4m"),
    };
    for (const auto& path : bad) {
        Y4mSource clip;
        EXPECT_EQ(clip.open(path.c_str()), -1) << path;
        EXPECT_FALSE(clip.error().empty()) << path;
        // Room for one pixel only: a grab after a refused open must fail before it writes a
        // picture.
        unsigned char px[3];
        EXPECT_EQ(clip.grab(px), -1);
    }
    // Header numbers are read whole or not at all: one that wrapped
    // around would describe another picture than the one in the file.
    const std::string picture = "FRAME\n" + std::string(64 * 64 * 3 / 2, 'p');
    // Cut to 32 and 64 bits, 4294967360 and 18446744073709551680 both become 64, which would fit
    // the 6144 bytes of picture that follow.
    struct {
        const char* name;
        std::string header;
        const char* reason;
    } unfit[] = {
        {"wrapped.y4m", "YUV4MPEG2 W4294967360 H64", "W4294967360 is not a whole number"},
        {"tall.y4m", "YUV4MPEG2 W64 H18446744073709551680", "H18446744073709551680 is not"},
        {"tail.y4m", "YUV4MPEG2 W64px H64", "W64px is not a whole number"},
        {"signed.y4m", "YUV4MPEG2 W+64 H64", "W+64 is not a whole number"},
        {"rate.y4m", "YUV4MPEG2 W64 H64 F25:4294967297", "F25:4294967297 is not"},
        {"aspect.y4m", "YUV4MPEG2 W64 H64 A1", "A1 is not a whole number"},
    };
    for (const auto& c : unfit) {
        std::string path = write(c.name, (c.header + "\n" + picture).c_str());
        Y4mSource clip;
        EXPECT_EQ(clip.open(path.c_str()), -1) << c.header << " read as " << clip.width();
        EXPECT_NE(clip.error().find(c.reason), std::string::npos) << clip.error();
        EXPECT_EQ(clip.error().find(path), 0u) << clip.error();
    }
    // A last picture cut short is left out of the loop.
    write_y4m(dir.file("cut.y4m"), 64, 64, 2, "420jpeg", 100);
    Y4mSource clip;
    ASSERT_EQ(clip.open(dir.file("cut.y4m").c_str()), 0);
    // Picture 1 would start with 10, so three zeros show that picture 0 loops alone.
    for (int n = 0; n < 3; n++)
        EXPECT_EQ(grab(clip)[0], 0) << n;
}

// Another program cuts the clip short while it plays: the pictures it
// no longer holds are skipped, and with none left no picture comes.
TEST(Y4mSource, AClipCutShortWhilePlayingIsSkipped)
{
    ScratchDir dir;
    const std::string path = dir.file("live.y4m");
    write_y4m(path, 64, 64, 3);
    Y4mSource clip;
    ASSERT_EQ(clip.open(path.c_str()), 0) << clip.error();
    EXPECT_EQ(grab(clip)[0], 0);
    // A clip of no pictures is the header alone, so the difference below is one picture with its
    // FRAME line: 6 + 6144 = 6150 bytes.
    const size_t header = y4m_bytes(64, 64, 0).size();
    const size_t frame = y4m_bytes(64, 64, 1).size() - header;
    // Pictures 0 and 1 are left, then 0 alone, then none (-1).
    struct {
        size_t keep;
        // The first luma byte of the next three grabs, or -1 where the grab must fail. After the
        // first cut, play goes on with picture 1 (10), skips the half of picture 2 and comes round
        // to 0.
        int next[3];
    } cuts[] = {{header + 2 * frame + frame / 2, {10, 0, 10}},
                {header + frame + 3, {0, 0, 0}},
                {header + 3, {-1, -1, -1}}};
    for (const auto& c : cuts) {
        // The cuts run from longest to shortest, because truncate would fill a longer size with
        // zeros.
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.keep)), 0);
        std::vector<unsigned char> p(64 * 64 * 3);
        for (int y : c.next) {
            ASSERT_EQ(clip.grab(p.data()), y < 0 ? -1 : 0) << c.keep;
            // For a failed grab y is compared with itself, so the buffer counts only when a
            // picture came.
            EXPECT_EQ(y < 0 ? y : p[0], y) << c.keep;
        }
    }
}

}  // namespace

namespace {

// The device calls of the imaging library on the synthetic camera: the
// image follows the port's size, attributes read back, unknown ones and
// bad ports fail, and destroying the image frees the source.
TEST(DeviceImage, AttributesFollowThePort)
{
    imv_system* sys = imv_open();
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(imv_create_from_device(sys, "NRVWvgrb", nullptr), nullptr);
    imv_image* dev = imv_create_from_device(sys, "NRVWvgrb", "synthetic");
    ASSERT_NE(dev, nullptr);
    int w = 0, h = 0, nb = 0, type = -1;
    ASSERT_EQ(imv_get_info(dev, &w, &h, &nb, &type), 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(nb, 3);
    const char* format = nullptr;
    // Both start at values the checks below do not accept, so the calls must really fill them in.
    int port = -1, fd = 0;
    ASSERT_EQ(imv_set_device_attribute(dev, "PORT_V", 2), 0);
    ASSERT_EQ(imv_get_device_attribute(dev, "PORT_V", &port), 0);
    ASSERT_EQ(imv_get_device_attribute(dev, "FORMAT", &format), 0);
    ASSERT_EQ(imv_get_device_attribute(dev, "FILE_DESCRIPTOR", &fd), 0);
    // Asked again because the port change turns the image from 640x480 into 768x576.
    imv_get_info(dev, &w, &h, nullptr, nullptr);
    EXPECT_EQ(port, 2);
    EXPECT_STREQ(format, "PAL");
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(w, 768);
    EXPECT_EQ(h, 576);
    EXPECT_EQ(imv_set_device_attribute(dev, "PORT_V", 5), -1);
    imv_get_device_attribute(dev, "PORT_V", &port);
    EXPECT_EQ(port, 2);
    EXPECT_EQ(imv_set_device_attribute(dev, "MAX_BUFFERS", 2), 0);
    EXPECT_EQ(imv_get_device_attribute(dev, "BRIGHTNESS", &port), -1);
    EXPECT_EQ(imv_set_device_attribute(dev, "BRIGHTNESS", 1), -1);
    imv_image* memory = imv_create(sys, 64, 64, 3, 1);
    // An image in memory has no device behind it, so even a known attribute fails.
    EXPECT_EQ(imv_get_device_attribute(memory, "PORT_V", &port), -1);
    imv_destroy(memory);
    imv_destroy(dev);
    // Both images are gone by now, and the count is read while the system is still open.
    EXPECT_EQ(sys->open_images, 0);
    imv_close(sys);
}

}  // namespace
