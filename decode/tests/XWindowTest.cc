// The colour state and the picture output of the window class, on
// private servers of each visual the display code serves.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "decode/CellbRgbTables.h"
#include "decode/DecodeCellB.h"
#include "decode/DitherTables.h"
#include "decode/PictureBuffer.h"
#include "decode/XWindow.h"
#include "decode/tests/CellbReference.h"
#include "decode/tests/XTestWindow.h"
#include "tests/harness/Process.h"
#include "tests/harness/XvfbTest.h"

namespace {

using Rgb = XTestWindow::Rgb;

// --- The colour settings, without a display ------------------------------

class ColourState : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(XWindow::release_display(), 0); }
    void TearDown() override { XWindow::release_display(); }
};

TEST_F(ColourState, SettersRefuseWhatTheTablesCannotHold)
{
    EXPECT_EQ(XWindow::set_graylevels(1), -1);
    EXPECT_EQ(XWindow::set_graylevels(257), -1);
    EXPECT_EQ(XWindow::set_graylevels(32), 0);
    EXPECT_EQ(XWindow::graylevels, 32);
    // Nine Y levels would carry between the packed bytes; 8 x 6 x 6 > 256.
    EXPECT_EQ(XWindow::set_cube_size(9, 2, 2), -1);
    EXPECT_EQ(XWindow::set_cube_size(8, 6, 6), -1);
    EXPECT_EQ(XWindow::set_cube_size(1, 5, 5), -1);
    EXPECT_EQ(XWindow::set_cube_size(6, 3, 3), 0);
    EXPECT_EQ(XWindow::ylevels * XWindow::ulevels * XWindow::vlevels, 54);
    // The brightness slider's end does not reach 1 / 0.
    for (double g : {0.0, -1.0}) {
        XWindow::set_gamma(g);
        EXPECT_EQ(XWindow::gamma, XWindow::min_gamma) << g;
    }
}

TEST_F(ColourState, ChangesClearTheValidFlagOnlyWhenTheyChange)
{
    XWindow::cmap_valid = 1;
    XWindow::set_gamma(1.5);
    XWindow::set_cube_size(8, 5, 5);
    EXPECT_EQ(XWindow::cmap_valid, 1);
    XWindow::set_color_usage(COLOR_USAGE_LOW);
    EXPECT_EQ(XWindow::cmap_valid, 0);
    EXPECT_EQ(XWindow::graylevels, 32);
    XWindow::cmap_valid = 1;
    XWindow::set_color_usage(static_cast<COLOR_USAGE>(3));
    EXPECT_EQ(XWindow::cmap_valid, 1);
}

TEST_F(ColourState, ColourPaletteFollowsTheCube)
{
    EXPECT_EQ(XWindow::create_color_yuvmap(), 200);
    // Entry y + 8 (u + 5 v): Y fastest.
    EXPECT_EQ(XWindow::umap[0], 28);
    EXPECT_EQ(XWindow::umap[8], 78);
    EXPECT_EQ(XWindow::vmap[40], 78);
    EXPECT_EQ(XWindow::vmap[199], 228);
    XWindow::set_gamma(1.0);
    XWindow::create_color_yuvmap();
    for (int y = 0; y < 8; y++)
        EXPECT_EQ(XWindow::ymap[y], 21 + 30 * y) << y;
}

TEST_F(ColourState, GreyRampRunsFrom16To236)
{
    XWindow::set_gamma(1.0);
    XWindow::set_graylevels(32);
    EXPECT_EQ(XWindow::create_gray_yuvmap(), 32);
    EXPECT_EQ(XWindow::ymap[0], 16);
    EXPECT_EQ(XWindow::ymap[31], 236);
    for (int i = 1; i < 32; i++)
        EXPECT_GT(XWindow::ymap[i], XWindow::ymap[i - 1]) << i;
    // A 24-bit display's 2^24 levels still make a 256-entry palette.
    XWindow::graylevels = 1 << 24;
    EXPECT_EQ(XWindow::create_gray_yuvmap(), 256);
}

TEST_F(ColourState, PaletteConversionClamps)
{
    EXPECT_EQ(yuv2r(16, 128, 128), 0);
    EXPECT_EQ(yuv2r(255, 128, 255), 255);
    EXPECT_EQ(yuv2g(128, 128, 128), 130);
    EXPECT_EQ(yuv2b(0, 0), 0);
}

// --- On a server ------------------------------------------------------------

// One connection per test: the window class and the reading window share it.
class XWindowOn : public harness::XvfbTest {
protected:
    void SetUp() override
    {
        harness::XvfbTest::SetUp();
        ASSERT_EQ(XWindow::release_display(), 0);
    }
    void TearDown() override
    {
        decoder.reset();
        windows.clear();
        view.reset();
        XWindow::release_display();
    }

    // A window of w x h with its output object; returns initialize's answer.
    int open(int w, int h, const std::string& name = "")
    {
        view = std::make_unique<XTestWindow>(name.empty() ? server().display_name() : name, w, h);
        EXPECT_NE(view->display, nullptr);
        return add(w, h);
    }
    int add(int w, int h)
    {
        windows.push_back(std::make_unique<XWindow>());
        return windows.back()->initialize(view->display, view->top, view->child, w, h);
    }
    XWindow& win() { return *windows.front(); }

    // The worked example's cell at full size, put on the screen.
    void draw_example()
    {
        decoder = std::make_unique<DecodeCellB>(&win());
        decoder->set_size(4, 4);
        decoder->set_zoom(DECODE_1X);
        unsigned char cell[4] = {0x00, 0x01, 100, 0};
        cellb_hdr h{1, 0, 0, 4, 4};
        decoder->decode(&h, cell, 4);
        win().blast_image();
        XSync(view->display, False);
    }
    void expect_example()
    {
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                EXPECT_EQ(view->rgb(x, y), x == 3 && y == 3 ? (Rgb{24, 11, 33}) : (Rgb{6, 0, 16}))
                    << x << "," << y;
    }

    // Two cells of an 8 x 4 picture at every zoom, mirrored and not, read
    // back as colours and held against the pixel-by-pixel model.
    void check_family(DECODE_FORMAT f)
    {
        ASSERT_EQ(win().decode_format(), f);
        std::vector<unsigned char> p = {0x12, 0x48, 100, 6, 0x05, 0x3A, 30, 140};
        for (int z = 0; z < 4; z++)
            for (int m = 0; m < 2; m++) {
                decoder = std::make_unique<DecodeCellB>(&win());
                decoder->set_size(8, 4);
                ASSERT_TRUE(decoder->zoom_available(z));
                decoder->set_zoom(static_cast<DECODE_ZOOM>(z));
                decoder->set_mirror(m);
                cellb_hdr h{1, 0, 0, 8, 4};
                decoder->decode(&h, p.data(), static_cast<int>(p.size()));
                win().blast_image();
                CellbReference ref{f, z, m, 8, 4, decoder->get_gray_shift()};
                std::vector<int> want = ref.decode(p.data(), static_cast<int>(p.size()), 0, 0);
                const int w = ref.out_width(), hh = ref.out_height();
                std::vector<Rgb> got = view->rgb_area(w, hh);
                ASSERT_EQ(got.size(), want.size());
                int wrong = 0;
                for (size_t i = 0; i < got.size() && wrong < 4; i++)
                    if (!(got[i] == colour_of(f, want[i]))) {
                        wrong++;
                        ADD_FAILURE()
                            << "zoom " << z << " mirror " << m << " pixel " << i % w << "," << i / w
                            << ": " << got[i] << " want " << colour_of(f, want[i]);
                    }
            }
    }
    static Rgb colour_of(DECODE_FORMAT f, int v)
    {
        switch (f) {
        case DECODE_C24: {
            int r, g, b;
            XWindow::channel_bytes(&r, &g, &b);
            return Rgb{(v >> 8 * r) & 255, (v >> 8 * g) & 255, (v >> 8 * b) & 255};
        }
        case DECODE_G8:
        case DECODE_P8:
            return Rgb{XWindow::rmap[v], XWindow::gmap[v], XWindow::bmap[v]};
        default:
            return Rgb{v, v, v};
        }
    }

    std::unique_ptr<XTestWindow> view;
    std::vector<std::unique_ptr<XWindow>> windows;
    std::unique_ptr<DecodeCellB> decoder;
};

class TrueColour24 : public XWindowOn {};

TEST_F(TrueColour24, ColoursFollowTheVisualsMasks)
{
    ASSERT_EQ(open(4, 4), 0);
    // This server's red sits in the high byte of the pixel.
    ASSERT_EQ(XWindow::visual->red_mask, 0xff0000UL);
    EXPECT_EQ(win().decode_format(), DECODE_C24);
    EXPECT_EQ(win().shm_in_use(), 1);
    draw_example();
    expect_example();
    // Nothing is allocated on a fixed colormap.
    EXPECT_EQ(XWindow::cmap, 0UL);
}

TEST_F(TrueColour24, EveryZoomInColourAndGrey)
{
    ASSERT_EQ(open(16, 8), 0);
    check_family(DECODE_C24);
    XWindow::set_color(0);
    win().install_colormap();
    check_family(DECODE_G24);
}

// The kernel's table of segments: id, then permissions in octal.
int segment_mode(int id)
{
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);
    long key, shmid, perms;
    while (in >> key >> shmid >> perms) {
        if (shmid == id)
            return static_cast<int>(perms);
        std::getline(in, line);
    }
    return -1;
}

TEST_F(TrueColour24, SegmentIsTheUsersOwn)
{
    ASSERT_EQ(open(8, 8), 0);
    ASSERT_GE(win().shm_id(), 0);
    // Marked for removal (1000) once the server has it; 0600 for access.
    EXPECT_EQ(segment_mode(win().shm_id()), 1600);
}

TEST_F(TrueColour24, ResizeKeepsOrReplacesTheBuffer)
{
    ASSERT_EQ(open(8, 8), 0);
    unsigned char* before = win().picture();
    before[0] = 0x5a;
    EXPECT_EQ(win().resize(8, 8), 0);
    EXPECT_EQ(win().picture(), before);
    EXPECT_EQ(win().picture()[0], 0x5a);
    EXPECT_EQ(win().resize(16, 12), 0);
    EXPECT_EQ(win().picture_width(), 16);
    EXPECT_EQ(win().get_image()->bytes_per_line, 64);
    // A size no picture has is refused and the buffer kept.
    EXPECT_EQ(win().resize(0, 12), -1);
    EXPECT_EQ(win().picture_width(), 16);
}

TEST_F(TrueColour24, PutWithoutWindowDoesNothing)
{
    view = std::make_unique<XTestWindow>(server().display_name(), 4, 4);
    XWindow w;
    ASSERT_EQ(w.initialize(view->display, 0, 0, 4, 4), 0);
    w.blast_image();
    w.clear();
    XSync(view->display, False);
    EXPECT_EQ(w.initialize(view->display, 0, 0, 4, 4), -1);
    XWindow never;
    never.blast_image();
    EXPECT_EQ(never.resize(4, 4), -1);
}

// The server reads a shared buffer only when it comes to the put, which
// here waits behind another client's grab: the buffer is handed out for the
// next picture only once the server is done, so the put shows the picture
// it was asked for, never one written after it.
TEST_F(TrueColour24, ABufferInFlightIsNotWrittenUntilTheServerIsDone)
{
    ASSERT_EQ(open(4, 4), 0);
    ASSERT_EQ(win().shm_in_use(), 1);
    Display* other = XOpenDisplay(server().display_name().c_str());
    ASSERT_NE(other, nullptr);
    auto paint = [&](uint32_t pixel) {
        uint32_t* p = reinterpret_cast<uint32_t*>(win().picture());
        for (int i = 0; i < 16; i++)
            p[i] = pixel;
    };
    paint(0xff0000);
    XGrabServer(other);
    XSync(other, False);
    win().blast_image();
    EXPECT_TRUE(win().put_in_flight());
    std::thread next_picture([&] { paint(0x0000ff); });
    // Time for a writer that does not wait to spoil the buffer.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XUngrabServer(other);
    XSync(other, False);
    next_picture.join();
    EXPECT_FALSE(win().put_in_flight());
    EXPECT_EQ(view->rgb(0, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(view->rgb(3, 3), (Rgb{255, 0, 0}));
    XCloseDisplay(other);

    // Told by the toolkit's dispatch, the window knows its put is done
    // without asking the server.
    int done_type = XWindow::completion_event(view->display);
    ASSERT_GE(done_type, 0);
    win().blast_image();
    XEvent e;
    XIfEvent(
        view->display, &e,
        [](Display*, XEvent* ev, XPointer arg) -> Bool {
            return ev->type == *reinterpret_cast<int*>(arg);
        },
        reinterpret_cast<XPointer>(&done_type));
    EXPECT_TRUE(XWindow::take_completion(&e));
    EXPECT_FALSE(win().put_in_flight());
    EXPECT_EQ(view->rgb(0, 0), (Rgb{0, 0, 255}));
}

TEST_F(TrueColour24, FillShowsTheColours)
{
    ASSERT_EQ(open(2, 1), 0);
    XWindow::set_gamma(1.0);
    // Bright red beside mid grey.
    unsigned char yuv[6] = {81, 90, 240, 126, 128, 128};
    EXPECT_EQ(win().fill_image_data(nullptr, 2, 1, 0), -1);
    EXPECT_EQ(win().fill_image_data(yuv, 1, 1, 0), -1);
    ASSERT_EQ(win().fill_image_data(yuv, 2, 1, 0), 0);
    win().blast_image();
    EXPECT_EQ(view->rgb(0, 0), (Rgb{254, 0, 0}));
    EXPECT_EQ(view->rgb(1, 0), (Rgb{128, 128, 128}));
}

TEST_F(TrueColour24, OneBitBufferThroughADepthOnePixmap)
{
    view = std::make_unique<XTestWindow>(server().display_name(), 4, 4);
    Display* d = view->display;
    // 20 pixels: rows of 3 bytes, the last holding one cell's nibble.
    const int w = 20, h = 4;
    PictureBuffer buf(DECODE_M1, w, h);
    DecodeCellB dec(&buf);
    dec.set_size(w, h);
    dec.set_zoom(DECODE_1X);
    DitherTables::init_monodither(1.5);
    // Dark, light, then a cell of both, at cell columns 0, 1 and 4.
    std::vector<unsigned char> p = {0x00, 0x00, 0, 0, 0x00, 0x00, 0, 127, 129, 0x00, 0xff, 0, 6};
    cellb_hdr hd{1, 0, 0, w, h};
    dec.decode(&hd, p.data(), static_cast<int>(p.size()));
    Pixmap pm = XCreatePixmap(d, view->top, w, h, 1);
    GC gc = XCreateGC(d, pm, 0, nullptr);
    std::vector<unsigned char> copy = buf.bytes();
    XImage* img = XWindow::plain_image(d, DefaultVisual(d, 0), 1, copy.data(), w, h, 3);
    ASSERT_NE(img, nullptr);
    XPutImage(d, pm, gc, img, 0, 0, 0, 0, w, h);
    img->data = nullptr;
    XDestroyImage(img);
    XImage* back = XGetImage(d, pm, 0, 0, w, h, 1, XYPixmap);
    ASSERT_NE(back, nullptr);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int want = (buf.bytes()[y * 3 + x / 8] >> (7 - x % 8)) & 1;
            EXPECT_EQ(static_cast<int>(XGetPixel(back, x, y)), want) << x << "," << y;
        }
    EXPECT_EQ(XGetPixel(back, 0, 0), 1UL);  // dark
    EXPECT_EQ(XGetPixel(back, 4, 0), 0UL);  // light
    XDestroyImage(back);
    XFreeGC(d, gc);
    XFreePixmap(d, pm);
}

TEST_F(TrueColour24, GreyModeWritesTheLuminance)
{
    ASSERT_EQ(open(4, 4), 0);
    XWindow::set_color(0);
    win().install_colormap();
    EXPECT_EQ(win().decode_format(), DECODE_G24);
    EXPECT_EQ(XWindow::get_colors_used(), 16777216);
}

class PlainPut24 : public XWindowOn {
protected:
    static void SetUpTestSuite()
    {
        harness::XvfbOptions o;
        o.shm = false;
        start(o);
    }
};

TEST_F(PlainPut24, WithoutTheExtensionQuietly)
{
    testing::internal::CaptureStderr();
    ASSERT_EQ(open(4, 4), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(win().shm_offered(), 0);
    EXPECT_EQ(win().shm_in_use(), 0);
    draw_example();
    expect_example();
}

class RemotePut24 : public XWindowOn {
protected:
    static void SetUpTestSuite()
    {
        harness::XvfbOptions o;
        o.tcp = true;
        start(o);
    }
};

TEST_F(RemotePut24, RefusedAttachFallsBackSilently)
{
    testing::internal::CaptureStderr();
    ASSERT_EQ(open(4, 4, server().tcp_display_name()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(win().shm_offered(), 1);
    EXPECT_EQ(win().shm_in_use(), 0);
    draw_example();
    expect_example();
}

// Holds colour cells of the default colormap from a client of its own.
struct CellHolder {
    Display* display;
    explicit CellHolder(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
    ~CellHolder() { XCloseDisplay(display); }
    // Leaves exactly free cells unallocated.
    void leave_free(int free)
    {
        Colormap c = DefaultColormap(display, DefaultScreen(display));
        std::vector<unsigned long> one(1);
        unsigned long planes;
        std::vector<unsigned long> taken;
        while (XAllocColorCells(display, c, False, &planes, 0, one.data(), 1))
            taken.push_back(one[0]);
        ASSERT_GE(static_cast<int>(taken.size()), free);
        XFreeColors(display, c, taken.data(), free, 0);
        XSync(display, False);
    }
};

class Pseudo8 : public XWindowOn {
protected:
    static void SetUpTestSuite() { start(harness::XvfbOptions::pseudo_color()); }

    Colormap window_colormap(Window w)
    {
        XWindowAttributes a;
        XGetWindowAttributes(view->display, w, &a);
        return a.colormap;
    }
    // Every palette entry holds its colour in the colormap in use.
    void expect_palette()
    {
        std::set<uint32_t> pixels;
        for (int i = 0; i < XWindow::cmap_size; i++) {
            XColor c{};
            c.pixel = XWindow::index2pixel[i];
            XQueryColor(view->display, XWindow::cmap, &c);
            EXPECT_EQ(c.red >> 8, XWindow::rmap[i]) << i;
            EXPECT_EQ(c.blue >> 8, XWindow::bmap[i]) << i;
            pixels.insert(XWindow::index2pixel[i]);
        }
    }
};

// This server keeps 73 cells of its default colormap for itself.
TEST_F(Pseudo8, PaletteInTheDefaultColormap)
{
    XWindow::set_color_usage(COLOR_USAGE_MEDIUM);
    ASSERT_EQ(open(4, 4), 0);
    EXPECT_EQ(win().decode_format(), DECODE_P8);
    EXPECT_EQ(XWindow::cmap, DefaultColormap(view->display, 0));
    EXPECT_EQ(XWindow::cmap_size, 112);
    expect_palette();
    EXPECT_EQ(XWindow::get_colors_used(), 112);
}

TEST_F(Pseudo8, UsageChangeFreesBeforeItAllocates)
{
    // Room for the 112 colours of Medium, not for another 54 beside them.
    CellHolder holder(server().display_name());
    holder.leave_free(120);
    XWindow::set_color_usage(COLOR_USAGE_MEDIUM);
    ASSERT_EQ(open(4, 4), 0);
    ASSERT_EQ(XWindow::cmap, DefaultColormap(view->display, 0));
    XWindow::set_color_usage(COLOR_USAGE_LOW);
    win().install_colormap();
    EXPECT_EQ(XWindow::cmap, DefaultColormap(view->display, 0));
    EXPECT_EQ(XWindow::cmap_size, 54);
    expect_palette();
}

TEST_F(Pseudo8, FullDefaultColormapMovesToAPrivateOne)
{
    CellHolder holder(server().display_name());
    holder.leave_free(100);
    ASSERT_EQ(open(4, 4), 0);
    ASSERT_NE(XWindow::cmap_private, 0UL);
    EXPECT_EQ(XWindow::cmap, XWindow::cmap_private);
    expect_palette();
    // The palette sits in the upper cells, above the 56 given back.
    for (int i = 0; i < 200; i++)
        EXPECT_GE(XWindow::index2pixel[i], 56u) << i;
    ASSERT_EQ(add(4, 4), 0);
    EXPECT_EQ(window_colormap(view->child), XWindow::cmap_private);
    // The shell names the video window for the window manager.
    Window* list = nullptr;
    int n = 0;
    ASSERT_TRUE(XGetWMColormapWindows(view->display, view->top, &list, &n));
    ASSERT_EQ(n, 1);
    EXPECT_EQ(list[0], view->child);
    XFree(list);
}

TEST_F(Pseudo8, EveryZoomThroughThePalette)
{
    ASSERT_EQ(open(16, 8), 0);
    check_family(DECODE_P8);
    XWindow::set_color(0);
    XWindow::set_color_usage(COLOR_USAGE_LOW);
    win().install_colormap();
    check_family(DECODE_G8);
}

TEST_F(Pseudo8, GreyModeRamp)
{
    ASSERT_EQ(open(4, 4), 0);
    XWindow::set_color(0);
    XWindow::set_color_usage(COLOR_USAGE_LOW);
    win().install_colormap();
    EXPECT_EQ(win().decode_format(), DECODE_G8);
    EXPECT_EQ(XWindow::cmap_size, 32);
    expect_palette();
}

class GrayScale8 : public Pseudo8 {
protected:
    static void SetUpTestSuite() { start(harness::XvfbOptions::eight_bit(GrayScale)); }
};

TEST_F(GrayScale8, GreyRampInTheDefaultColormap)
{
    ASSERT_EQ(open(4, 4), 0);
    EXPECT_EQ(XWindow::cmap_color, 0);
    EXPECT_EQ(win().decode_format(), DECODE_G8);
    EXPECT_EQ(XWindow::cmap_size, 128);
    XWindow::set_color(1);
    EXPECT_EQ(XWindow::cmap_color, 0);
    expect_palette();
}

class StaticGray8 : public XWindowOn {
protected:
    static void SetUpTestSuite() { start(harness::XvfbOptions::eight_bit(StaticGray)); }
};

TEST_F(GrayScale8, EveryZoom)
{
    ASSERT_EQ(open(16, 8), 0);
    check_family(DECODE_G8);
}

TEST_F(StaticGray8, EveryZoom)
{
    ASSERT_EQ(open(16, 8), 0);
    check_family(DECODE_S8);
}

TEST_F(StaticGray8, NothingIsAllocated)
{
    ASSERT_EQ(open(23, 4), 0);
    EXPECT_EQ(win().decode_format(), DECODE_S8);
    EXPECT_EQ(XWindow::cmap, 0UL);
    EXPECT_EQ(XWindow::graylevels, 256);
    // Rows of exactly the picture's width, whatever the server pads to.
    EXPECT_EQ(win().get_image()->bytes_per_line, 23);
}

// The fatal visuals end the program that meets them.
struct FatalVisual {
    int visual_class;
};

class FatalVisuals : public ::testing::TestWithParam<FatalVisual> {};

TEST_P(FatalVisuals, EndWithStatusOne)
{
    harness::Xvfb server(harness::XvfbOptions::eight_bit(GetParam().visual_class));
    ASSERT_TRUE(server.ok()) << server.error();
    harness::Result r = harness::run({harness::bin_dir() + "/xwindow_visual_check"},
                                     {"DISPLAY=" + server.display_name()});
    ASSERT_TRUE(r.finished);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "xwindow_visual_check: StaticColor and DirectColor visuals not supported\n");
}

INSTANTIATE_TEST_SUITE_P(StaticAndDirect, FatalVisuals,
                         ::testing::Values(FatalVisual{2}, FatalVisual{5}));

}  // namespace
