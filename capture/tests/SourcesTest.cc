#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "capture/SyntheticCamera.h"
#include "capture/Y4mSource.h"
#include "capture/tests/TestFiles.h"
#include "video/ImvImage.h"
#include "video/imv.h"

namespace {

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
    auto p8 = grab(a);
    size_t changed = 0;
    for (size_t i = 0; i < p7.size(); i++)
        changed += p7[i] != p8[i];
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
    for (int n = 0; n < 7; n++) {
        auto p = grab(clip);
        EXPECT_EQ(p[0], (n % 3) * 10) << n;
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
        size_t last = p.size() - 3;
        EXPECT_EQ(p[last + 1], c.u) << c.chroma;
        EXPECT_EQ(p[last + 2], c.chroma == std::string("mono") ? 128 : 150) << c.chroma;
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
        unsigned char px[3];
        EXPECT_EQ(clip.grab(px), -1);
    }
    // Header numbers are read whole or not at all: one that wrapped
    // around would describe another picture than the one in the file.
    const std::string picture = "FRAME\n" + std::string(64 * 64 * 3 / 2, 'p');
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
    for (int n = 0; n < 3; n++)
        EXPECT_EQ(grab(clip)[0], 0) << n;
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
    int port = -1, fd = 0;
    ASSERT_EQ(imv_set_device_attribute(dev, "PORT_V", 2), 0);
    ASSERT_EQ(imv_get_device_attribute(dev, "PORT_V", &port), 0);
    ASSERT_EQ(imv_get_device_attribute(dev, "FORMAT", &format), 0);
    ASSERT_EQ(imv_get_device_attribute(dev, "FILE_DESCRIPTOR", &fd), 0);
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
    EXPECT_EQ(imv_get_device_attribute(memory, "PORT_V", &port), -1);
    imv_destroy(memory);
    imv_destroy(dev);
    EXPECT_EQ(sys->open_images, 0);
    imv_close(sys);
}

}  // namespace
