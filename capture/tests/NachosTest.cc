#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capture/CaptureDevice.h"
#include "capture/SyntheticCamera.h"
#include "capture/tests/FakeCamera.h"
#include "capture/tests/TestFiles.h"
#include "decode/CellbRgbTables.h"
#include "decode/DecodeCellB.h"
#include "decode/PictureBuffer.h"
#include "video/CellbEncoder.h"
#include "video/Nachos.h"

namespace {

// Runs with VGRBDEV as given (null: unset) and restores it after.
class WithDevice {
public:
    explicit WithDevice(const char* value)
    {
        const char* old = std::getenv("VGRBDEV");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value)
            setenv("VGRBDEV", value, 1);
        else
            unsetenv("VGRBDEV");
    }
    ~WithDevice()
    {
        if (had_)
            setenv("VGRBDEV", old_.c_str(), 1);
        else
            unsetenv("VGRBDEV");
    }

private:
    bool had_ = false;
    std::string old_;
};

// Cuts the ready frame into packets; the cells they carry.
int cut_frame(Nachos& n, int max_payload, int* packets)
{
    std::vector<unsigned char> payload(static_cast<size_t>(max_payload));
    int cells = 0;
    *packets = 0;
    for (int last = 0; !last;) {
        cellb_hdr hdr;
        int length = 0;
        last = n.encode_cellb_packet(9, &hdr, payload.data(), &length, max_payload);
        EXPECT_EQ(hdr.width, n.width);
        EXPECT_EQ(hdr.height, n.height);
        EXPECT_EQ(hdr.frame_number, 9u);
        int l = length;
        int c = Nachos::num_cells(payload.data(), &l);
        EXPECT_EQ(l, length);
        cells += c;
        ++*packets;
        if (*packets > 100000)
            break;
    }
    return cells;
}

class NachosSources : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_y4m(dir.file("ntsc.y4m"), 640, 480, 2);
        write_y4m(dir.file("pal.y4m"), 768, 576, 2);
        fake = std::make_shared<FakeCameraState>();
        CaptureDevice::set_io_maker([this] { return std::make_unique<FakeCamera>(fake); });
    }
    void TearDown() override { CaptureDevice::set_io_maker(nullptr); }

    ScratchDir dir;
    std::shared_ptr<FakeCameraState> fake;
};

// Every source at every size of its standard: the table's scale, the sent
// size (full size over the scale, not always the table's entry), and a
// frame that cuts into packets carrying every cell.
TEST_F(NachosSources, EverySourceAtEverySize)
{
    const std::string ntsc = dir.file("ntsc.y4m"), pal = dir.file("pal.y4m");
    struct {
        std::string device;
        NACHOS_PORT port;
        int full_w, full_h;
        bool is_pal;
        uint32_t camera_format;
    } sources[] = {{"synthetic", NACHOS_PORT1, 640, 480, false, 0},
                   {"synthetic", NACHOS_PORT2, 768, 576, true, 0},
                   {ntsc, NACHOS_SVIDEO, 640, 480, false, 0},
                   {pal, NACHOS_SVIDEO, 768, 576, true, 0},
                   {"/dev/video0", NACHOS_SVIDEO, 640, 480, false, V4L2_PIX_FMT_YUYV},
                   {"/dev/video1", NACHOS_SVIDEO, 640, 480, false, V4L2_PIX_FMT_MJPEG}};
    const int scales[5] = {8, 4, 2, 1, 1};
    for (const auto& src : sources) {
        WithDevice env(src.device.c_str());
        fake->formats = {{src.camera_format, false}};
        for (int s = 0; s < 5; s++) {
            SCOPED_TRACE(src.device + " size " + std::to_string(s));
            Nachos n;
            ASSERT_EQ(n.device_path, src.device);
            ASSERT_EQ(n.initialize(src.port, static_cast<NACHOS_SIZE>(s)), 0);
            EXPECT_EQ(n.port, src.port);
            EXPECT_EQ(n.video_format, src.is_pal ? 1 : 0);
            EXPECT_EQ(Nachos_sizes, src.is_pal ? Nachos_PAL_sizes : Nachos_NTSC_sizes);
            EXPECT_EQ(n.scale, scales[s]);
            EXPECT_EQ(n.device_width, src.full_w);
            EXPECT_EQ(n.width, src.full_w / scales[s]);
            EXPECT_EQ(n.height, src.full_h / scales[s]);
            if (s == 0 && src.is_pal) {
                EXPECT_NE(n.width, Nachos_sizes[0][0]);  // 96, the table says 92
            } else if (s < 4) {
                EXPECT_EQ(n.width, Nachos_sizes[s][0]);
            }
            EXPECT_EQ(n.scaled_image != nullptr, scales[s] > 1);
            ASSERT_EQ(n.grab_compressed_frame(), 0);
            int packets = 0;
            EXPECT_EQ(cut_frame(n, 1000, &packets), n.width / 4 * (n.height / 4));
            EXPECT_GE(packets, 1);
        }
    }
}

// The packets of one grab decode to exactly the picture that the
// camera's frame gives when scaled by nearest neighbour and compressed
// whole: nothing is lost or moved between grab and packet.
TEST(Nachos, PacketsDecodeToTheScaledPicture)
{
    WithDevice env("synthetic");
    build_yyrgb(1.0);
    struct {
        NACHOS_PORT port;
        NACHOS_SIZE size;
    } cases[] = {{NACHOS_PORT1, NACHOS_80X60},
                 {NACHOS_PORT2, NACHOS_160X120},
                 {NACHOS_SVIDEO, NACHOS_1280X960}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Nachos n;
        ASSERT_EQ(n.initialize(c.port, c.size), 0);
        ASSERT_EQ(n.grab_compressed_frame(), 0);
        const int w = n.width, h = n.height;
        PictureBuffer got(DECODE_C24, w, h), want(DECODE_C24, w, h);
        DecodeCellB got_dec(&got), want_dec(&want);
        for (DecodeCellB* d : {&got_dec, &want_dec}) {
            d->set_size(w, h);
            d->set_zoom(DECODE_1X);
        }
        std::vector<unsigned char> payload(1000);
        for (int last = 0; !last;) {
            cellb_hdr hdr;
            int length = 0;
            last = n.encode_cellb_packet(1, &hdr, payload.data(), &length, 1000);
            got_dec.decode(&hdr, payload.data(), length);
        }

        const int fw = n.device_width, fh = n.device_height;
        std::vector<unsigned char> full(static_cast<size_t>(fw) * fh * 3),
            scaled(size_t(w) * h * 3);
        SyntheticCamera::render(0, c.port, fw, fh, full.data());
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                std::memcpy(&scaled[(size_t(y) * w + x) * 3],
                            &full[(size_t(y) * fh / h * fw + size_t(x) * fw / w) * 3], 3);
        CellbEncoder enc;
        ASSERT_EQ(enc.set_size(w, h), 0);
        int length = enc.encode(scaled.data());
        std::vector<unsigned char> codes(enc.codes(), enc.codes() + length);
        cellb_hdr whole{1, 0, 0, static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
        want_dec.decode(&whole, codes.data(), length);
        EXPECT_EQ(got.bytes(), want.bytes());
        EXPECT_NE(got.word(0, 0), got.word(w - 1, 0));  // the outer bars differ
    }
}

// The first selection programs the port and the size even when the board
// is on that port already; a repeat does nothing; a PAL port resizes and
// switches the table; the way back switches it again.
TEST(Nachos, PortSelection)
{
    WithDevice env("synthetic");
    Nachos n;
    ASSERT_EQ(n.port, NACHOS_NO_PORT);
    ASSERT_EQ(n.initialize(NACHOS_SVIDEO, NACHOS_320X240), 0);
    EXPECT_EQ(n.port, NACHOS_SVIDEO);
    ASSERT_NE(n.cis, nullptr);
    ASSERT_NE(n.scaled_image, nullptr);
    EXPECT_EQ(n.width, 320);
    imv_cis* cis = n.cis;
    n.set_input(NACHOS_SVIDEO);
    EXPECT_EQ(n.cis, cis);

    n.set_input(NACHOS_PORT2);
    EXPECT_EQ(n.video_format, 1);
    EXPECT_EQ(Nachos_sizes, Nachos_PAL_sizes);
    EXPECT_EQ(n.width, 384);
    EXPECT_EQ(n.height, 288);
    ASSERT_EQ(n.grab_compressed_frame(), 0);
    int packets;
    EXPECT_EQ(cut_frame(n, 1400, &packets), 96 * 72);

    n.set_input(NACHOS_PORT1);
    EXPECT_EQ(n.video_format, 0);
    EXPECT_EQ(Nachos_sizes, Nachos_NTSC_sizes);
    EXPECT_EQ(n.width, 320);
    ASSERT_EQ(n.grab_compressed_frame(), 0);
    EXPECT_EQ(cut_frame(n, 1400, &packets), 80 * 60);

    // Same standard, other port: the size stays.
    n.set_input(NACHOS_SVIDEO);
    EXPECT_EQ(n.port, NACHOS_SVIDEO);
    EXPECT_EQ(n.width, 320);
}

// The raw grab is width x height pixels of Y, U, V: the camera's picture
// at its own size, scaled at another, nothing for a size it cannot make.
TEST(Nachos, RawGrab)
{
    WithDevice env("synthetic");
    Nachos n;
    ASSERT_EQ(n.initialize(NACHOS_PORT2, NACHOS_160X120), 0);
    const int w = Nachos_sizes[3][0], h = Nachos_sizes[3][1];
    ASSERT_EQ(n.grab_raw_frame(w, h), 0);
    ASSERT_NE(n.raw_data, nullptr);
    imv_storage st;
    ASSERT_EQ(imv_get_memory_storage(n.raw_image, &st), 0);
    EXPECT_EQ(static_cast<size_t>(st.width) * st.height * st.nbands, size_t(768) * 576 * 3);
    std::vector<unsigned char> expect(size_t(768) * 576 * 3);
    SyntheticCamera::render(0, 2, 768, 576, expect.data());
    EXPECT_EQ(std::memcmp(n.raw_data, expect.data(), expect.size()), 0);
    EXPECT_EQ(imv_import(n.raw_image, 0), 0);

    ASSERT_EQ(n.grab_raw_frame(384, 288), 0);
    SyntheticCamera::render(1, 2, 768, 576, expect.data());
    EXPECT_EQ(std::memcmp(n.raw_data + (10 * 384 + 5) * 3, &expect[(20 * 768 + 10) * 3], 3), 0);
    EXPECT_EQ(n.raw_width, 384);

    for (auto bad : {std::pair{0, 480}, {640, -1}, {5000, 5000}}) {
        EXPECT_EQ(n.grab_raw_frame(bad.first, bad.second), -1);
        EXPECT_EQ(n.raw_data, nullptr);
    }
}

// The board's files: vgrb names but not the control device, openable,
// lowest first; the first is opened, here an empty file that is no camera.
TEST(Nachos, DeviceFolderScan)
{
    WithDevice env(nullptr);
    ScratchDir dev;
    dev.touch("vgrb1");
    dev.touch("vgrbctl");
    dev.touch("vgrb0");
    dev.touch("vgrb", true);  // not openable for writing
    dev.touch("video0");
    Nachos n("lumenovid", dev.path().c_str());
    EXPECT_EQ(n.ndevices, 2);
    EXPECT_EQ(n.devices, (std::vector<std::string>{"vgrb0", "vgrb1"}));
    EXPECT_EQ(n.device_path, dev.file("vgrb0"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(n.initialize(NACHOS_SVIDEO, NACHOS_320X240), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("lumenovid: unable to open Grabix board (not installed or in use)\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(n.system, nullptr);
    // The object stays safe to call.
    n.set_input(NACHOS_PORT2);
    n.set_size(NACHOS_80X60);
    EXPECT_EQ(n.grab_compressed_frame(), -1);
    EXPECT_EQ(n.grab_raw_frame(640, 480), -1);
    cellb_hdr hdr;
    unsigned char payload[8];
    int length = 7;
    EXPECT_EQ(n.encode_cellb_packet(1, &hdr, payload, &length, 8), 1);
    EXPECT_EQ(length, 0);

    // At most ten, the lowest.
    ScratchDir many;
    for (int i = 0; i < 12; i++)
        many.touch("vgrb" + std::to_string(i + 10));
    Nachos m("lumenovid", many.path().c_str());
    EXPECT_EQ(m.ndevices, 10);
    EXPECT_EQ(m.devices.back(), "vgrb19");
}

// Without board files the first camera is taken; without either the
// board's usual name is tried and fails, and VGRBDEV wins over both.
TEST(Nachos, DeviceChoice)
{
    ScratchDir dev;
    {
        WithDevice env(nullptr);
        Nachos n("lumenovid", dev.path().c_str());
        EXPECT_EQ(n.device_path, dev.file("vgrb0"));
    }
    dev.touch("video3");
    auto fake = std::make_shared<FakeCameraState>();
    fake->formats = {{V4L2_PIX_FMT_YUYV, false}};
    fake->paths = {dev.file("video3")};
    CaptureDevice::set_io_maker([fake] { return std::make_unique<FakeCamera>(fake); });
    {
        WithDevice env(nullptr);
        Nachos n("lumenovid", dev.path().c_str());
        EXPECT_EQ(n.device_path, dev.file("video3"));
        EXPECT_EQ(n.initialize(NACHOS_SVIDEO, NACHOS_640X480), 0);
        EXPECT_EQ(n.grab_compressed_frame(), 0);
    }
    {
        WithDevice env("synthetic");
        Nachos n("lumenovid", dev.path().c_str());
        EXPECT_EQ(n.device_path, "synthetic");
    }
    CaptureDevice::set_io_maker(nullptr);
    EXPECT_EQ(fake->open_devices, 0);
}

// With no camera named and none found, the reason names every place
// looked at and how to name a source; a named one is only that one.
TEST(Nachos, NoCameraNamesWhereItLooked)
{
    ScratchDir dev;
    dev.touch("video10");
    dev.touch("video2");
    dev.touch("vbi0");
    WithDevice env(nullptr);
    Nachos n("lumenovid", dev.path().c_str());
    EXPECT_EQ(n.tried, (std::vector<std::string>{dev.file("vgrb0"), dev.file("video2"),
                                                 dev.file("video10")}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(n.initialize(NACHOS_SVIDEO, NACHOS_320X240), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(n.error(), "no camera found (tried " + dev.file("vgrb0") + ", " + dev.file("video2") +
                             ", " + dev.file("video10") +
                             ").\nSet VGRBDEV to a camera device, a .y4m clip or \"synthetic\".");

    WithDevice named((dev.path() + "/video2").c_str());
    Nachos m("lumenovid", dev.path().c_str());
    EXPECT_TRUE(m.tried.empty());
}

// Words out of range from a settings file fall back to a real port and
// size rather than reading past the tables.
TEST(Nachos, OutOfRangeSettings)
{
    WithDevice env("synthetic");
    Nachos n;
    ASSERT_EQ(n.initialize(static_cast<NACHOS_PORT>(7), static_cast<NACHOS_SIZE>(9)), 0);
    EXPECT_EQ(n.port, NACHOS_SVIDEO);
    EXPECT_EQ(n.size, NACHOS_320X240);
    n.set_size(static_cast<NACHOS_SIZE>(-1));
    EXPECT_EQ(n.size, NACHOS_320X240);
    n.set_input(NACHOS_NO_PORT);
    EXPECT_EQ(n.port, NACHOS_SVIDEO);
    EXPECT_EQ(n.grab_compressed_frame(), 0);
}

}  // namespace
