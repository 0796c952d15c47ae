/*
 * Checks image capture and colour allocation against private X servers, one with 24-bit true
 * colour and one with 8-bit pseudo colour. Image tests build an XImage with chosen masks, byte
 * order and pixels, hand it to XDImage and compare the resulting type, size and bytes. Capture
 * tests place windows of different visuals and colormaps on the root and read areas that cross
 * them. Colormap tests compare XColormap's own counts with the cells the server really has free.
 * The servers and their displays are shared between tests, so a test must remove the windows and
 * colormaps it makes.
 */
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "decode/XColormap.h"
#include "desktop/XDImage.h"
#include "tests/harness/Xvfb.h"

namespace {

// One private server per kind for the whole program.
Display* server(int depth, int visualClass)
{
    struct Open {
        std::unique_ptr<harness::Xvfb> xvfb;
        Display* dpy = nullptr;
    };
    // Slot 1 is for depth 8 and slot 0 for the rest. The visual class matters only at a slot's
    // first use; later calls get the display already open.
    static Open open[2];
    Open& o = open[depth == 8 ? 1 : 0];
    // A server that failed to start is remembered too: its display stays null, and later calls
    // return null without another attempt.
    if (!o.xvfb) {
        harness::XvfbOptions opts;
        opts.width = 320;
        opts.height = 240;
        opts.depth = depth;
        opts.visual_class = visualClass;
        o.xvfb.reset(new harness::Xvfb(opts));
        if (o.xvfb->ok())
            o.dpy = XOpenDisplay(o.xvfb->display_name().c_str());
    }
    return o.dpy;
}

class TrueColorServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        dpy = server(24, -1);
        ASSERT_NE(dpy, nullptr) << "no private X server";
        screen = DefaultScreen(dpy);
        root = RootWindow(dpy, screen);
    }
    // An image with its own exact-size buffer, freed with it.
    XImage* image(int depth, int bpp, int w, int h, int byteOrder, unsigned long rm,
                  unsigned long gm, unsigned long bm)
    {
        // Scanline padding in bits. Packed 24-bit pixels are padded to bytes, so 3 pixels take 9
        // bytes and not 12; 16 and 32 bits are padded to their own size.
        int pad = bpp <= 8 ? 8 : bpp == 24 ? 8 : bpp;
        XImage* img = XCreateImage(dpy, DefaultVisual(dpy, screen), depth,
                                   depth == 1 ? XYBitmap : ZPixmap, 0, nullptr, w, h, pad, 0);
        // The fields are replaced after creation to describe a layout that may differ from the
        // server's. XInitImage must run after these changes, as it picks the pixel access
        // functions that fit them.
        img->byte_order = byteOrder;
        img->bitmap_bit_order = byteOrder;
        img->bits_per_pixel = depth == 1 ? 1 : bpp;
        // One-bit rows are rounded up to whole bytes: 10 pixels give (10 + 7) / 8 = 2.
        img->bytes_per_line = depth == 1 ? (w + 7) / 8 : w * bpp / 8;
        img->red_mask = rm;
        img->green_mask = gm;
        img->blue_mask = bm;
        XInitImage(img);
        // Allocated last, because its size depends on the row length set above, and with calloc
        // because XDestroyImage releases it with free.
        img->data = static_cast<char*>(calloc(size_t(img->bytes_per_line) * h, 1));
        return img;
    }
    Display* dpy = nullptr;
    int screen = 0;
    Window root = 0;
};

TEST_F(TrueColorServer, VisualTypeFollowsMasks)
{
    XDImage im(dpy, nullptr, nullptr, false);
    EXPECT_EQ(im.visualType(), DIRGB) << "red at 0xff0000 on this server";
    // A null image is refused, and the object is left without a picture type.
    EXPECT_EQ(im.copyFromXImage(nullptr, 0), DIFailed);
    EXPECT_EQ(im._type, DINone);
}

TEST_F(TrueColorServer, TrueColorChannelsComeFromTheMasks)
{
    struct Case {
        const char* what;
        int depth, bpp, order;
        unsigned long rm, gm, bm;
        DIType type;
    } cases[] = {
        {"little-endian 24-bit visual", 24, 32, LSBFirst, 0xff0000, 0xff00, 0xff, DIRGB},
        {"big-endian 24-bit visual", 24, 32, MSBFirst, 0xff0000, 0xff00, 0xff, DIRGB},
        {"red in the low byte, pad dropped", 24, 32, LSBFirst, 0xff, 0xff00, 0xff0000, DIBGR},
        {"packed 24 bits", 24, 24, LSBFirst, 0xff0000, 0xff00, 0xff, DIRGB},
        {"depth 16, 5-6-5", 16, 16, LSBFirst, 0xf800, 0x7e0, 0x1f, DIRGB},
    };
    // The colours of the three columns: full red, full green and white, as bytes in red, green,
    // blue order.
    const unsigned char want[3][3] = {{255, 0, 0}, {0, 255, 0}, {255, 255, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XImage* img = image(c.depth, c.bpp, 3, 2, c.order, c.rm, c.gm, c.bm);
        for (int y = 0; y < 2; ++y) {
            // Each pixel is a whole mask, so it stands for a channel at its maximum wherever that
            // channel lies. XPutPixel stores it in the image's own byte order.
            XPutPixel(img, 0, y, c.rm);
            XPutPixel(img, 1, y, c.gm);
            XPutPixel(img, 2, y, c.rm | c.gm | c.bm);
        }
        XDImage im(dpy, nullptr, nullptr, false);
        ASSERT_EQ(im.copyFromXImage(img, 0), DIOk);
        EXPECT_EQ(im._type, c.type);
        // 3 by 2 pixels of 3 bytes each, so neither pad bytes nor the 16-bit layout survive in the
        // result.
        EXPECT_EQ(im._dataSize, 18u);
        // Brings DIBGR data into the same order as the rest, so one table serves the five cases.
        // In the 5-6-5 case a full 5-bit red must come out as 255, not as 248.
        ASSERT_EQ(im.convertTo(DIRGB), DIOk);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(im._data[3 * (y * 3 + x) + k], want[x][k]) << x << "," << y;
        XDestroyImage(img);
    }
}

TEST_F(TrueColorServer, OneBitHonoursBitOrderAndBlackPixel)
{
    // On this screen the black pixel is 0.
    ASSERT_EQ(BlackPixel(dpy, screen), 0u);
    // The same picture is stored in both bit orders and has to give identical bytes.
    for (int order : {LSBFirst, MSBFirst}) {
        XImage* img = image(1, 1, 10, 2, order, 0, 0, 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 10; ++x)
                XPutPixel(img, x, y, (x == 1 || x == 9) ? 0 : 1);
        XDImage im(dpy, nullptr, nullptr, false);
        ASSERT_EQ(im.copyFromXImage(img, 0), DIOk);
        EXPECT_EQ(im._type, DIMonochrome);
        ASSERT_EQ(im._dataSize, 4u);
        // Black is a set bit and the leftmost pixel is the highest one, so column 1 gives 0x40 in
        // the first byte and column 9 gives 0x40 in the second. Two rows of two bytes make the
        // size of 4.
        EXPECT_EQ(im._data[0], 0x40) << "order " << order;
        EXPECT_EQ(im._data[1], 0x40) << "order " << order;
        XDestroyImage(img);
    }
}

TEST_F(TrueColorServer, EightBitKeepsOnlyTheValuesThatOccur)
{
    XImage* img = image(8, 8, 4, 1, LSBFirst, 0, 0, 0);
    // Two distinct values in four pixels: the colormap shrinks to 2 entries, and the data holds
    // their indexes 0, 1, 1, 0 in place of 3, 200, 200, 3.
    const unsigned char px[4] = {3, 200, 200, 3};
    memcpy(img->data, px, 4);
    XDImage im(dpy, nullptr, nullptr, false);
    ASSERT_EQ(im.copyFromXImage(img, 0), DIOk);
    EXPECT_EQ(im._type, DIColormap);
    EXPECT_EQ(im._numColors, 2u);
    EXPECT_EQ(std::vector<unsigned char>(im._data, im._data + 4),
              (std::vector<unsigned char>{0, 1, 1, 0}));
    // On a TrueColor default colormap pixel 200 is blue 200.
    EXPECT_EQ(im._colormap[1].blue, 200);
    EXPECT_EQ(im._colormap[1].red, 0);
    XDestroyImage(img);
}

// A mapped window of a visual, depth and colormap of the caller's, filled
// with one pixel value.
Window window(Display* dpy, Visual* v, int depth, Colormap cmap, unsigned long pixel, int x, int y,
              int w, int h)
{
    XSetWindowAttributes a;
    a.background_pixel = pixel;
    // X needs a border pixel and a matching colormap when the window's depth or visual differs
    // from its parent's; inheriting them would make the creation fail.
    a.border_pixel = 0;
    a.colormap = cmap;
    Window win = XCreateWindow(dpy, RootWindow(dpy, DefaultScreen(dpy)), x, y, w, h, 0, depth,
                               InputOutput, v, CWBackPixel | CWBorderPixel | CWColormap, &a);
    XMapWindow(dpy, win);
    // Makes the server create and map the window before the caller captures the screen.
    XSync(dpy, False);
    return win;
}

void expectColour(const XDImage& im, int x, int y, int r, int g, int b)
{
    // Expects packed red, green, blue bytes with no padding between rows, so the image must
    // already be in that form.
    const unsigned char* p = im._data + 3 * (y * im._width + x);
    EXPECT_EQ(p[0], r) << x << "," << y;
    EXPECT_EQ(p[1], g) << x << "," << y;
    EXPECT_EQ(p[2], b) << x << "," << y;
}

TEST_F(TrueColorServer, CaptureAcrossVisuals)
{
    Visual* dv = DefaultVisual(dpy, screen);
    Colormap dc = DefaultColormap(dpy, screen);
    XVisualInfo argb, direct;
    // The test needs both extra visuals and stops here if the server does not offer them.
    ASSERT_TRUE(XMatchVisualInfo(dpy, screen, 32, TrueColor, &argb));
    ASSERT_TRUE(XMatchVisualInfo(dpy, screen, 24, DirectColor, &direct));

    // A default-visual window on the root: one visual, one read.
    Window plain = window(dpy, dv, 24, dc, 0x336699, 10, 10, 40, 30);
    XDImage im(dpy, nullptr, nullptr, false);
    // The area from 15 to 34 across and 15 to 24 down lies wholly inside the window, so both of
    // its corners must show the window's colour.
    ASSERT_EQ(im.copyFromWindow(root, 15, 15, 20, 10), DIOk);
    EXPECT_EQ(im.lastMultiVis(), 0);
    EXPECT_EQ(im._width, 20u);
    ASSERT_EQ(im.convertTo(DIRGB), DIOk);
    expectColour(im, 0, 0, 0x33, 0x66, 0x99);
    expectColour(im, 19, 9, 0x33, 0x66, 0x99);

    // A depth-32 window on the depth-24 root.
    Colormap ac = XCreateColormap(dpy, root, argb.visual, AllocNone);
    Window deep = window(dpy, argb.visual, 32, ac, 0xff20c040, 60, 10, 30, 30);
    // The area starts at root column 55 and the window at 60, so image column 10 is root column
    // 65, inside the window, while column 0 lies beside it. The top byte of the pixel, 0xff, is
    // not part of the colour.
    ASSERT_EQ(im.copyFromWindow(root, 55, 15, 40, 10), DIOk);
    EXPECT_EQ(im.lastMultiVis(), 1);
    // No conversion is needed before this check: a capture over mixed visuals is compared directly
    // as red, green, blue.
    expectColour(im, 10, 5, 0x20, 0xc0, 0x40);
    expectColour(im, 0, 5, 0, 0, 0);  // the root's black beside it

    // Same depth, a private colormap.
    Colormap pc = XCreateColormap(dpy, root, dv, AllocNone);
    Window priv = window(dpy, dv, 24, pc, 0xa0b0c0, 100, 10, 30, 30);
    ASSERT_EQ(im.copyFromWindow(root, 95, 15, 40, 10), DIOk);
    // The depth is the root's and only the colormap differs; this is expected to report 2, where
    // the depth-32 window gave 1.
    EXPECT_EQ(im.lastMultiVis(), 2);
    expectColour(im, 10, 5, 0xa0, 0xb0, 0xc0);

    // DirectColor with inverted ramps: the colour is the colormap's, not
    // the pixel value's.
    Colormap xc = XCreateColormap(dpy, root, direct.visual, AllocAll);
    std::vector<XColor> cells(direct.colormap_size);
    for (int i = 0; i < direct.colormap_size; ++i) {
        // DirectColor looks up each channel on its own, so the pixel carries index i in all three
        // channel positions.
        cells[i].pixel = (unsigned long)i << 16 | (unsigned long)i << 8 | i;
        // Multiplying by 257 spreads 8 bits over 16, so 255 becomes 65535. Index 0x10 gets level
        // 239, the inverse of what its pixel value suggests.
        cells[i].red = cells[i].green = cells[i].blue = uint16_t((255 - i) * 257);
        cells[i].flags = DoRed | DoGreen | DoBlue;
    }
    XStoreColors(dpy, xc, cells.data(), direct.colormap_size);
    Window dir = window(dpy, direct.visual, 24, xc, 0x102030, 140, 10, 30, 30);
    ASSERT_EQ(im.copyFromWindow(root, 135, 15, 40, 10), DIOk);
    EXPECT_EQ(im.lastMultiVis(), 2);
    // Pixel 0x102030 passes through the inverted ramps and gives 239, 223, 207.
    expectColour(im, 10, 5, 255 - 0x10, 255 - 0x20, 255 - 0x30);
    // A front window hides what is behind it.
    XRaiseWindow(dpy, plain);
    // The plain window now covers root columns 130 to 169 and rows 5 to 34. Image point (10, 5) is
    // root point (145, 20), so the plain colour must replace the DirectColor one.
    XMoveWindow(dpy, plain, 130, 5);
    XSync(dpy, False);
    ASSERT_EQ(im.copyFromWindow(root, 135, 15, 40, 10), DIOk);
    expectColour(im, 10, 5, 0x33, 0x66, 0x99);

    // The server is shared with later tests, which capture the same root, so no window may stay
    // behind.
    for (Window w : {plain, deep, priv, dir})
        XDestroyWindow(dpy, w);
    for (Colormap c : {ac, pc, xc})
        XFreeColormap(dpy, c);
    XSync(dpy, False);
}

TEST_F(TrueColorServer, ShapedWindowGivesEveryPixelOfItsShape)
{
    Visual* dv = DefaultVisual(dpy, screen);
    // The private colormap makes the front window differ from the root, so the capture has to
    // combine two sources.
    Colormap pc = XCreateColormap(dpy, root, dv, AllocNone);
    Window back = window(dpy, dv, 24, DefaultColormap(dpy, screen), 0x0000ff, 200, 100, 40, 40);
    // Exactly over the blue window, so wherever the shape leaves a gap the blue must show through.
    Window shaped = window(dpy, dv, 24, pc, 0xff0000, 200, 100, 40, 40);
    // Only the left 10 columns remain of the front window.
    XRectangle strip = {0, 0, 10, 40};
    XShapeCombineRectangles(dpy, shaped, ShapeBounding, 0, 0, &strip, 1, ShapeSet, Unsorted);
    XSync(dpy, False);
    XDImage im(dpy, nullptr, nullptr, false);
    ASSERT_EQ(im.copyFromWindow(root, 200, 100, 40, 40), DIOk);
    EXPECT_EQ(im.lastMultiVis(), 2);
    expectColour(im, 0, 0, 255, 0, 0);
    // The last column and row of the shape are its own.
    expectColour(im, 9, 39, 255, 0, 0);
    // The first column outside the strip, where the window behind is visible.
    expectColour(im, 10, 20, 0, 0, 255);
    XDestroyWindow(dpy, shaped);
    XDestroyWindow(dpy, back);
    XFreeColormap(dpy, pc);
    XSync(dpy, False);
}

TEST_F(TrueColorServer, DirectColorPixelsAreCountedToo)
{
    XVisualInfo direct;
    ASSERT_TRUE(XMatchVisualInfo(dpy, screen, 24, DirectColor, &direct));
    Colormap xc = XCreateColormap(dpy, root, direct.visual, AllocNone);
    {
        // The inner block ends the XColormap's life before its colormap is freed below.
        XColormap cm(dpy, xc, &direct);
        ASSERT_TRUE(cm.writable());
        // The first colour takes cell 0 of each channel, the next one
        // cell 1 of each: pixel 0x010101.
        XColor first, a, b;
        first.red = first.green = first.blue = 0;
        ASSERT_EQ(cm.allocateColor(first), 1);
        a.red = b.red = 0xf000, a.green = b.green = 0x8000, a.blue = b.blue = 0x4000;
        ASSERT_EQ(cm.allocateColor(a), 1);
        ASSERT_EQ(cm.allocateColor(b), 1);
        // Equal colours share one pixel, so the second request raises a count and takes no new
        // cell.
        ASSERT_EQ(a.pixel, b.pixel);
        // The pixel lies beyond 255, so counts cannot be limited to the range of an 8-bit
        // colormap.
        EXPECT_GT(a.pixel, 255u);
        EXPECT_EQ(cm.count(a.pixel), 2);
        cm.freeColors(&a.pixel, 1);
        EXPECT_EQ(cm.count(a.pixel), 1);
    }
    XFreeColormap(dpy, xc);
    XSync(dpy, False);
}

TEST_F(TrueColorServer, ReadOnlyColormapCountsNothing)
{
    // With neither a colormap nor a visual given, the object works on this server's read-only
    // default.
    XColormap cm(dpy, 0, nullptr);
    EXPECT_FALSE(cm.writable());
    XColor c;
    c.red = 0x1000, c.green = 0x2000, c.blue = 0x3000;
    ASSERT_EQ(cm.allocateColor(c), 1);
    // The allocation succeeds, but there is nothing to hand back in a read-only colormap, so no
    // use is counted.
    EXPECT_EQ(cm.count(c.pixel), 0);
    cm.freeAllColors();
    // Forces the server's reply to the calls above, so that an X error would show up within this
    // test.
    XSync(dpy, False);
}

class PseudoColorServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        dpy = server(8, 3);
        ASSERT_NE(dpy, nullptr) << "no private 8-bit X server";
        screen = DefaultScreen(dpy);
        ASSERT_TRUE(XMatchVisualInfo(dpy, screen, 8, PseudoColor, &vis));
        // A private colormap made with AllocNone starts with all its 256 cells free, whatever the
        // default colormap holds.
        cmap = XCreateColormap(dpy, RootWindow(dpy, screen), vis.visual, AllocNone);
    }
    void TearDown() override
    {
        if (dpy)
            XFreeColormap(dpy, cmap);
    }
    // True when every cell of the colormap is free on the server.
    bool allFree()
    {
        unsigned long pixels[256];
        // Asking for all 256 cells at once succeeds only if none is taken. On success they are
        // given straight back, so the check leaves the colormap as it was.
        if (!XAllocColorCells(dpy, cmap, False, nullptr, 0, pixels, 256))
            return false;
        XFreeColors(dpy, cmap, pixels, 256, 0);
        return true;
    }
    Display* dpy = nullptr;
    int screen = 0;
    XVisualInfo vis;
    Colormap cmap = 0;
};

TEST_F(PseudoColorServer, OneServerReferencePerPixel)
{
    XColormap cm(dpy, cmap, &vis);
    ASSERT_TRUE(cm.writable());
    XColor a, b;
    a.red = b.red = 0x8000, a.green = b.green = 0x4000, a.blue = b.blue = 0x2000;
    ASSERT_EQ(cm.allocateColor(a), 1);
    ASSERT_EQ(cm.allocateColor(b), 1);
    ASSERT_EQ(a.pixel, b.pixel);
    EXPECT_EQ(cm.count(a.pixel), 2);
    cm.freeColors(&a.pixel, 1);
    // The first free lowers the count from 2 to 1 and must leave the cell allocated on the server,
    // since one user remains.
    EXPECT_EQ(cm.count(a.pixel), 1);
    EXPECT_FALSE(allFree()) << "kept after the first free";
    cm.freeColors(&a.pixel, 1);
    EXPECT_EQ(cm.count(a.pixel), 0);
    // The second free brings the count to 0, and the server must have the cell back. A further
    // reference held there would make this fail.
    EXPECT_TRUE(allFree()) << "gone after the second";
}

TEST_F(PseudoColorServer, FullColormapFallsBackToNearest)
{
    std::vector<unsigned long> greys(256);
    // Fills each cell with a grey, from 0 to 255, so a colour that is not among them cannot be
    // allocated. greys maps a level to its pixel.
    for (int i = 0; i < 256; ++i) {
        XColor g;
        g.red = g.green = g.blue = uint16_t(i * 257);
        ASSERT_TRUE(XAllocColor(dpy, cmap, &g));
        greys[i] = g.pixel;
    }
    XColormap cm(dpy, cmap, &vis);
    XColor want[2];
    // The wanted colour is (200, 100, 0). The grey with the smallest sum of squared differences is
    // their mean, 300 / 3 = 100.
    want[0].red = 200 << 8, want[0].green = 100 << 8, want[0].blue = 0;
    want[1].red = want[1].green = want[1].blue = 7 * 257;  // exactly there
    cm.allocateColors(want, 2);
    // The request is overwritten with the colour actually obtained, so red reads 100 and not 200.
    EXPECT_EQ(want[0].red >> 8, 100);
    EXPECT_EQ(want[0].green >> 8, 100);
    EXPECT_EQ(want[0].pixel, greys[100]);
    EXPECT_EQ(want[1].pixel, greys[7]);
    // Gives back what the XColormap took, while the test's own 256 references stay until
    // XFreeColors below. If either side kept one, the final check would find a cell in use.
    cm.freeAllColors();
    EXPECT_EQ(cm.count(greys[100]), 0);
    XFreeColors(dpy, cmap, greys.data(), 256, 0);
    EXPECT_TRUE(allFree());
}

TEST_F(PseudoColorServer, EightBitImageTakesColoursFromItsColormap)
{
    // AllocAll lets the test store its own colours at pixels 3 and 200.
    Colormap own = XCreateColormap(dpy, RootWindow(dpy, screen), vis.visual, AllocAll);
    XColor c[2];
    c[0].pixel = 3, c[0].red = 0x1100, c[0].green = 0x2200, c[0].blue = 0x3300;
    c[1].pixel = 200, c[1].red = 0xaa00, c[1].green = 0xbb00, c[1].blue = 0xcc00;
    c[0].flags = c[1].flags = DoRed | DoGreen | DoBlue;
    XStoreColors(dpy, own, c, 2);
    XImage* img = XCreateImage(dpy, vis.visual, 8, ZPixmap, 0, nullptr, 3, 1, 8, 0);
    img->data = static_cast<char*>(calloc(img->bytes_per_line, 1));
    XPutPixel(img, 0, 0, 200);
    XPutPixel(img, 1, 0, 3);
    XPutPixel(img, 2, 0, 200);
    // Passing the visual makes the object work with this 8-bit visual.
    XDImage im(dpy, nullptr, vis.visual, false);
    EXPECT_EQ(im.visualType(), DIColormap);
    ASSERT_EQ(im.copyFromXImage(img, own), DIOk);
    ASSERT_EQ(im._numColors, 2u);
    // Entries are ordered by pixel value, not by first appearance: 3 comes first although the
    // image starts with 200. The 16-bit 0x1100 is reduced to its high byte, 0x11.
    EXPECT_EQ(im._colormap[0].red, 0x11);
    EXPECT_EQ(im._colormap[1].blue, 0xcc);
    EXPECT_EQ(std::vector<unsigned char>(im._data, im._data + 3),
              (std::vector<unsigned char>{1, 0, 1}));
    XDestroyImage(img);
    XFreeColormap(dpy, own);
}

}  // namespace
