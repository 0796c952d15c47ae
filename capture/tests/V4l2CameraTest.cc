/*
 * Drives V4l2Camera and CaptureDevice::find_v4l2 against a fake device, so no real camera is
 * needed. Each test fills a FakeCameraState, hands it to a FakeCamera that the code under test
 * owns, and keeps a shared pointer to the same state. Through that pointer it changes the fake's
 * behaviour between grabs and reads the counters of streams, buffers and mappings afterwards. A
 * camera has to be opened before grab, because the picture buffer is sized from the width and
 * height it reports then.
 */
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "capture/CaptureDevice.h"
#include "capture/V4l2Camera.h"
#include "capture/tests/FakeCamera.h"
#include "capture/tests/TestFiles.h"

namespace {

using Format = FakeCameraState::Format;

// The state is shared, so a test can still inspect it after the camera and its fake device are
// gone.
std::shared_ptr<FakeCameraState> camera(std::vector<Format> formats, int w = 640, int h = 480)
{
    auto s = std::make_shared<FakeCameraState>();
    s->formats = std::move(formats);
    s->width = w;
    s->height = h;
    return s;
}

// Checks the result with EXPECT rather than ASSERT, since a fatal gtest assertion cannot be used
// in a function that returns a value. When a failure is expected, the returned bytes carry no
// picture.
std::vector<unsigned char> grab(V4l2Camera& cam, int expect = 0)
{
    std::vector<unsigned char> p(static_cast<size_t>(cam.width()) * cam.height() * 3);
    EXPECT_EQ(cam.grab(p.data()), expect);
    return p;
}

// Which format is taken from what the camera offers, and the picture
// that results.
TEST(V4l2Camera, FormatNegotiation)
{
    const uint32_t YUYV = V4L2_PIX_FMT_YUYV, MJPG = V4L2_PIX_FMT_MJPEG, I420 = V4L2_PIX_FMT_YUV420,
                   BAYER = V4L2_PIX_FMT_SGRBG8;
    // The second and third rows differ in the flag beside YUYV: with false it wins over MJPEG,
    // with true it loses to it. The last row shows that a flagged format is still taken when
    // nothing else offered is readable.
    struct {
        const char* camera;
        std::vector<Format> offered;
        uint32_t chosen;
    } cases[] = {
        {"YUYV camera", {{YUYV, false}}, YUYV},
        {"MJPEG camera", {{MJPG, false}, {YUYV, true}, {I420, true}}, MJPG},
        {"both", {{MJPG, false}, {YUYV, false}}, YUYV},
        {"raw sensor", {{BAYER, false}, {I420, true}}, I420},
    };
    for (auto& c : cases) {
        auto s = camera(c.offered);
        V4l2Camera cam(std::make_unique<FakeCamera>(s));
        // Fatal, because the size checks and the buffer in grab depend on an opened camera.
        ASSERT_EQ(cam.open("/dev/video0"), 0) << c.camera << ": " << cam.error();
        EXPECT_EQ(cam.pixel_format(), c.chosen) << c.camera;
        EXPECT_EQ(s->chosen, c.chosen) << c.camera;
        EXPECT_EQ(cam.width(), 640);
        EXPECT_EQ(cam.height(), 480);
        EXPECT_STREQ(cam.standard(), "NTSC");
        EXPECT_EQ(s->stream_ons, 1);
        auto p = grab(cam);
        // Three bytes per pixel: column 301 of row 100 starts at (64000 + 301) * 3 = 192903. An
        // odd column shows whether colour shared between neighbours is taken from the right
        // sample.
        const size_t at = (static_cast<size_t>(100) * 640 + 301) * 3;
        if (c.chosen == MJPG) {
            // JPEG is lossy, so its values are compared with a margin of 4.
            EXPECT_NEAR(p[at], FakeCamera::jpeg_luma(301, 100), 4) << c.camera;
            EXPECT_NEAR(p[at + 1], 90, 4);
            EXPECT_NEAR(p[at + 2], 170, 4);
        } else {
            EXPECT_EQ(p[at], 0) << c.camera;  // the first frame
            // YUYV shares colour between two columns, so 301 uses the sample of column 300, which
            // is 44 in a byte. I420 halves both directions, giving column 150 and row 50.
            EXPECT_EQ(p[at + 1], c.chosen == YUYV ? 300 % 256 : 150) << c.camera;
            EXPECT_EQ(p[at + 2], c.chosen == YUYV ? 100 : 50) << c.camera;
        }
    }
}

TEST(V4l2Camera, RefusesWhatItCannotRead)
{
    auto s = camera({{V4L2_PIX_FMT_SGRBG8, false}});
    V4l2Camera cam(std::make_unique<FakeCamera>(s));
    EXPECT_EQ(cam.open("/dev/video0"), -1);
    EXPECT_NE(cam.error().find("no picture format"), std::string::npos);

    // A readable format is not enough: a node listed as metadata is refused, and no stream may
    // have been started on it.
    auto m = camera({{V4L2_PIX_FMT_YUYV, false}});
    m->metadata_paths = {"/dev/video1"};
    V4l2Camera meta(std::make_unique<FakeCamera>(m));
    EXPECT_EQ(meta.open("/dev/video1"), -1);
    EXPECT_EQ(m->stream_ons, 0);
}

// Sizes are cut to multiples of 32 within the largest a receiver takes.
TEST(V4l2Camera, PictureSizes)
{
    // For example 1080 / 32 is 33.75, so the height becomes 33 * 32 = 1056, while a width of 1920
    // stops at 1536. The standard is PAL for 768x576 and CAMERA for the other sizes here.
    struct {
        int w, h, out_w, out_h;
        const char* standard;
    } cases[] = {{1280, 720, 1280, 704, "CAMERA"},
                 {1920, 1080, 1536, 1056, "CAMERA"},
                 {768, 576, 768, 576, "PAL"},
                 {320, 240, 320, 224, "CAMERA"}};
    for (const auto& c : cases) {
        V4l2Camera cam(
            std::make_unique<FakeCamera>(camera({{V4L2_PIX_FMT_YUYV, false}}, c.w, c.h)));
        ASSERT_EQ(cam.open("/dev/video0"), 0);
        EXPECT_EQ(cam.width(), c.out_w);
        EXPECT_EQ(cam.height(), c.out_h);
        EXPECT_STREQ(cam.standard(), c.standard);
        grab(cam);
    }
}

// The frame loop: the newest picture is taken, older ones go straight
// back to the driver, a damaged one is dropped, and every mapping is
// undone at the end.
TEST(V4l2Camera, FrameLoop)
{
    auto s = camera({{V4L2_PIX_FMT_YUYV, false}});
    {
        V4l2Camera cam(std::make_unique<FakeCamera>(s));
        ASSERT_EQ(cam.open("/dev/video0"), 0);
        EXPECT_EQ(s->requested_buffers, 4);
        EXPECT_EQ(grab(cam)[0], 0);
        // Frames 1, 2 and 3 are ready at the next wait and only 3 is returned; the wait after that
        // brings 4 to 6 and returns 6.
        s->frames_per_wait = 3;
        EXPECT_EQ(grab(cam)[0], 3);
        EXPECT_EQ(grab(cam)[0], 6);
        s->frames_per_wait = 0;
        grab(cam, -1);
        s->frames_per_wait = 1;
        // Frame 7 arrives cut short and is used up by the failed grab, which is why the next good
        // picture is number 8.
        s->truncate = 1000;
        grab(cam, -1);
        s->truncate = 0;
        EXPECT_EQ(grab(cam)[0], 8);
        // Fewer buffers restart the stream with that many.
        cam.set_max_buffers(2);
        EXPECT_EQ(s->requested_buffers, 2);
        EXPECT_EQ(cam.buffer_count(), 2);
        EXPECT_EQ(s->stream_ons, 2);
        EXPECT_EQ(grab(cam)[0], 9);
    }
    // One stop comes from the restart with two buffers, the other from destroying the camera. The
    // inner scope ends first so that these counters are final.
    EXPECT_EQ(s->stream_offs, 2);
    EXPECT_EQ(s->maps, s->unmaps);
    EXPECT_EQ(s->open_devices, 0);
}

TEST(V4l2Camera, DamagedJpegIsDropped)
{
    auto s = camera({{V4L2_PIX_FMT_MJPEG, false}});
    V4l2Camera cam(std::make_unique<FakeCamera>(s));
    ASSERT_EQ(cam.open("/dev/video0"), 0);
    // Half the size of a complete picture leaves a JPEG with its end missing. The full frame that
    // follows must decode again.
    s->truncate = FakeCamera::jpeg_picture(640, 480).size() / 2;
    grab(cam, -1);
    s->truncate = 0;
    grab(cam);
}

// The first capture node among the video files, in number order; a
// metadata node is passed over.
TEST(CaptureDevice, FindsTheFirstCamera)
{
    ScratchDir dev;
    // Sorted as text, video10 would come before video2, so these names tell number order from text
    // order. Two of them have no number at all.
    for (const char* n : {"video10", "video2", "video1", "videox", "vgrbctl"})
        dev.touch(n);
    auto s = camera({{V4L2_PIX_FMT_YUYV, false}});
    s->metadata_paths = {dev.file("video1")};
    s->paths = {dev.file("video2"), dev.file("video10")};
    CaptureDevice::set_io_maker([s] { return std::make_unique<FakeCamera>(s); });
    EXPECT_EQ(CaptureDevice::find_v4l2(dev.path().c_str()), dev.file("video2"));
    s->paths.clear();
    s->metadata_paths.clear();
    ScratchDir empty;
    EXPECT_EQ(CaptureDevice::find_v4l2(empty.path().c_str()), "");
    // The maker is set on the class and holds a reference to the state, so it is reset to keep it
    // from reaching later tests.
    CaptureDevice::set_io_maker(nullptr);
    EXPECT_EQ(s->open_devices, 0);
}

}  // namespace
