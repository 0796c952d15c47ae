/*
 * Shows pictures in X windows. One palette and one set of colour settings serve all windows of the
 * process, while each window has its own image buffer, in shared memory where the server accepts
 * it. The setters store a value and clear cmap_valid; the next install_colormap rebuilds the
 * tables and palette. Pictures enter the buffer through picture() or the fill routines, which
 * first wait for an unfinished put, and blast_image sends them. initialize has to come first,
 * because formats and palettes follow from the visual and depth it reads.
 */
#include "decode/XWindow.h"

#include <X11/Xutil.h>
#include <errno.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/CellbRgbTables.h"
#include "decode/DitherTables.h"
#include "decode/ImageFill.h"

// Windows with a shared memory put whose completion has not been taken yet; take_completion
// searches here for the owner of an event.
std::vector<XWindow*> XWindow::in_flight;
Colormap XWindow::cmap = 0;
Colormap XWindow::cmap_private = 0;
// -1 until initialize has read a display, then 1 for colour and 0 for grey.
int XWindow::cmap_color = -1;
// Nonzero while the allocated cells match the current settings, so that further windows can share
// them without a new allocation.
int XWindow::cmap_valid = 0;
int XWindow::cmap_refcount = 0;
Visual* XWindow::visual = nullptr;
int XWindow::depth = 0;
double XWindow::gamma = 1.5;
int XWindow::ylevels = 8;
int XWindow::ulevels = 5;
int XWindow::vlevels = 5;
int XWindow::graylevels = -1;
int XWindow::cmap_size = 0;
// Number of index2pixel entries held in cmap. free_palette needs it because cmap_size may already
// be that of the next palette.
int XWindow::cmap_prev_size = 0;
unsigned char XWindow::ymap[256];
unsigned char XWindow::umap[256];
unsigned char XWindow::vmap[256];
unsigned char XWindow::rmap[256];
unsigned char XWindow::gmap[256];
unsigned char XWindow::bmap[256];
uint32_t XWindow::index2pixel[256];
unsigned XWindow::index2pixel_serial = 0;
uint32_t XWindow::pixel2index[256];
// Lower bound for gamma, which is used as the divisor in the exponent 1/gamma.
const double XWindow::min_gamma = 0.1;

namespace {

// Levels of the colour cube, filled by init_yuv_quantizers and read both for the palette and for
// the dither tables.
std::vector<int> yquantizer, uquantizer, vquantizer;

std::string app_name = program_invocation_short_name;
// Bits per pixel of the default depth, and whether black is pixel 1.
int bits_per_pixel = 0;
int black_is_one = 1;
bool fit_reported = false;

// -1 before a visual is known, which equals no X visual class, so the class tests fail and no
// format is chosen.
int visual_class()
{
    return XWindow::visual ? XWindow::visual->c_class : -1;
}

// Byte index of a channel mask that covers one whole byte, else -1.
int mask_byte(unsigned long mask)
{
    // A mask of 0xff0000 gives 2. A mask such as 0xf800, which does not fill one byte exactly,
    // gives -1.
    for (int b = 0; b < 4; b++)
        if (mask == 0xffUL << (8 * b))
            return b;
    return -1;
}

bool host_lsb_first()
{
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

int clamp255(int v)
{
    // Any bit above the low eight means out of range, and a negative number has such bits set: 300
    // becomes 255 and -5 becomes 0.
    if (v & ~255)
        return v < 0 ? 0 : 255;
    return v;
}

int gamma_level(double ratio, double g)
{
    // Maps 0 to 1 onto the video luma range 16 to 236. With gamma 1.5 a ratio of 0.5 gives 154,
    // brighter than the linear 126.
    return static_cast<int>(220.0 * std::pow(ratio, 1.0 / g) + 16.0);
}

// Errors of one stretch of requests, counted instead of ending the
// program.
struct ErrorTrap {
    static int errors;
    Display* display;
    int (*previous)(Display*, XErrorEvent*);
    explicit ErrorTrap(Display* d) : display(d)
    {
        // Errors of earlier requests must reach the old handler, so they are flushed out before
        // the count starts at zero.
        XSync(display, False);
        errors = 0;
        previous = XSetErrorHandler(&ErrorTrap::count);
    }
    ~ErrorTrap() { XSetErrorHandler(previous); }
    // Waits for every answer; true when none was an error.
    bool clean()
    {
        XSync(display, False);
        return errors == 0;
    }
    static int count(Display*, XErrorEvent*)
    {
        errors++;
        return 0;
    }
};
int ErrorTrap::errors = 0;

// What the handler of an attach needs to know.
struct Attachment {
    int error;
    int opcode;
    int (*previous)(Display*, XErrorEvent*);
};
// Kept at file scope because Xlib passes no argument of the caller's to an error handler. It is
// filled in just before each attach.
Attachment attachment;
// Minor opcode of the extension's attach request.
const int shm_attach_request = 1;

int shmAccessErrorHandler(Display* d, XErrorEvent* e)
{
    // Only a BadAccess from the attach request itself is taken as a refusal; other errors go on to
    // the handler that was installed before.
    if (e->error_code == BadAccess && e->request_code == attachment.opcode &&
        e->minor_code == shm_attach_request) {
        attachment.error = 1;
        return 0;
    }
    if (attachment.previous)
        attachment.previous(d, e);
    return 0;
}

}  // namespace

int yuv2r(int y, int u, int v)
{
    (void)u;
    // The constant gathers the offsets of video levels, 1.16438 * 16 + 1.59603 * 128 = 222.922. A
    // neutral grey of y 126 and v 128 gives 128.
    return clamp255(static_cast<int>(1.16438f * y + 1.59603f * v - 222.922f));
}

int yuv2g(int y, int u, int v)
{
    // Here both chroma offsets outweigh the luma one: (0.812732 + 0.393173) * 128 - 1.16438 * 16 =
    // 135.726.
    return clamp255(static_cast<int>(1.16438f * y - 0.812732f * v - 0.393173f * u + 135.726f));
}

int yuv2b(int y, int u)
{
    return clamp255(static_cast<int>(1.16438f * y + 2.01723f * u - 276.836f));
}

// --- Process-wide colour state ----------------------------------------

void XWindow::set_app_name(const char* name)
{
    app_name = name ? name : "";
}

void XWindow::initialize(Display* d)
{
    // Runs once per display: a later window finds cmap_color set and keeps the shared state.
    // release_display sets it back to -1.
    if (cmap_color != -1 || !d)
        return;
    int screen = DefaultScreen(d);
    depth = DefaultDepth(d, screen);
    visual = DefaultVisual(d, screen);
    // The depth is only a first guess. Pixels of depth 24 often occupy 32 bits, and the server's
    // list of pixmap formats tells which holds.
    bits_per_pixel = depth;
    int n = 0;
    if (XPixmapFormatValues* f = XListPixmapFormats(d, &n)) {
        for (int i = 0; i < n; i++)
            if (f[i].depth == depth)
                bits_per_pixel = f[i].bits_per_pixel;
        XFree(f);
    }
    black_is_one = BlackPixel(d, screen) == 1;
    cmap_color = color_available();
    if (depth == 1)
        graylevels = 2;
    else if (depth == 8)
        graylevels = visual_class() == StaticGray ? 256 : 128;
    else if (depth == 24)
        graylevels = 1 << 24;
}

int XWindow::release_display()
{
    // Living windows still use the visual, depth and palette, so the state is not reset under
    // them.
    if (cmap_refcount > 0)
        return -1;
    cmap = cmap_private = 0;
    cmap_color = -1;
    cmap_valid = 0;
    visual = nullptr;
    depth = 0;
    gamma = 1.5;
    ylevels = 8;
    ulevels = vlevels = 5;
    graylevels = -1;
    cmap_size = cmap_prev_size = 0;
    bits_per_pixel = 0;
    fit_reported = false;
    return 0;
}

std::string XWindow::visual_problem(Display* d)
{
    int c = DefaultVisual(d, DefaultScreen(d))->c_class;
    if (c == StaticColor || c == DirectColor)
        return app_name + ": StaticColor and DirectColor visuals not supported\n";
    return "";
}

int XWindow::color_available()
{
    int c = visual_class();
    return c == PseudoColor || c == TrueColor || c == DirectColor;
}

int XWindow::grayscale_available()
{
    int c = visual_class();
    return c == StaticGray || c == GrayScale || c == PseudoColor || c == TrueColor;
}

int XWindow::static_cube()
{
    // X numbers its read-only visual classes even (StaticGray 0, StaticColor 2, TrueColor 4) and
    // the writable ones odd.
    return visual && visual_class() % 2 == 0;
}

void XWindow::set_color(int on)
{
    on = on != 0;
    // A mode the visual cannot show is ignored, and setting the current mode again does not cost a
    // new palette.
    if (on == cmap_color || !(on ? color_available() : grayscale_available()))
        return;
    cmap_color = on;
    cmap_valid = 0;
}

void XWindow::set_gamma(double g)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up at
    // the minimum.
    if (!(g >= min_gamma))
        g = min_gamma;
    if (g != gamma) {
        gamma = g;
        cmap_valid = 0;
    }
}

int XWindow::set_graylevels(int n)
{
    if (n < 2 || n > 256)
        return -1;
    if (n != graylevels) {
        graylevels = n;
        cmap_valid = 0;
    }
    return 0;
}

int XWindow::set_cube_size(int y, int u, int v)
{
    // At most 8 Y levels keep the packed level sums within their nibbles.
    if (y < 2 || u < 2 || v < 2 || y > 8 || y * u * v > 256)
        return -1;
    if (y != ylevels || u != ulevels || v != vlevels) {
        ylevels = y;
        ulevels = u;
        vlevels = v;
        cmap_valid = 0;
    }
    return 0;
}

void XWindow::set_color_usage(COLOR_USAGE c)
{
    static const int cube[3][3] = {{6, 3, 3}, {7, 4, 4}, {8, 5, 5}};
    static const int grays[3] = {32, 64, 128};
    if (c < COLOR_USAGE_LOW || c > COLOR_USAGE_HIGH)
        return;
    // Both the cube and the grey levels are set, so a later switch between colour and grey keeps
    // the chosen usage.
    set_cube_size(cube[c][0], cube[c][1], cube[c][2]);
    set_graylevels(grays[c]);
}

int XWindow::get_colors_used()
{
    int c = visual_class();
    if (cmap_color == 1)
        return c == PseudoColor ? ylevels * ulevels * vlevels : 16777216;
    if (depth == 1)
        return 2;
    if (depth == 24)
        return 16777216;
    return graylevels;
}

// Gives 0, 1, 2 unless a TrueColor visual has three masks that each fill a different one of the
// low three bytes. Masks of 0xff0000, 0xff00 and 0xff give red 2, green 1 and blue 0.
void XWindow::channel_bytes(int* r, int* g, int* b)
{
    *r = 0;
    *g = 1;
    *b = 2;
    if (!visual || visual_class() != TrueColor)
        return;
    int vr = mask_byte(visual->red_mask), vg = mask_byte(visual->green_mask),
        vb = mask_byte(visual->blue_mask);
    if (vr >= 0 && vr < 3 && vg >= 0 && vg < 3 && vb >= 0 && vb < 3 && vr != vg && vg != vb &&
        vr != vb) {
        *r = vr;
        *g = vg;
        *b = vb;
    }
}

// Picks the pixel layout from visual class, depth, bits per pixel and, where the visual can show
// both, the colour switch. Combinations that none of the fill routines writes give DECODE_NONE, on
// which drawing and palette set-up stop.
DECODE_FORMAT XWindow::decode_format() const
{
    if (!visual)
        return DECODE_NONE;
    switch (visual_class()) {
    case StaticGray:
        if (depth == 1)
            return DECODE_M1;
        if (depth == 8 && bits_per_pixel == 8)
            return DECODE_S8;
        if (depth == 24 && bits_per_pixel == 32)
            return DECODE_G24;
        return DECODE_NONE;
    case GrayScale:
        return depth == 8 && bits_per_pixel == 8 ? DECODE_G8 : DECODE_NONE;
    case PseudoColor:
        if (depth != 8 || bits_per_pixel != 8)
            return DECODE_NONE;
        return cmap_color == 1 ? DECODE_P8 : DECODE_G8;
    case TrueColor: {
        if (depth != 24 || bits_per_pixel != 32)
            return DECODE_NONE;
        int r, g, b;
        channel_bytes(&r, &g, &b);
        // channel_bytes also answers with its defaults when the masks are unsuitable, so its
        // answer is compared with the real masks before a format is promised.
        bool masks_fit = mask_byte(visual->red_mask) == r && mask_byte(visual->green_mask) == g &&
                         mask_byte(visual->blue_mask) == b;
        if (!masks_fit)
            return DECODE_NONE;
        return cmap_color == 1 ? DECODE_C24 : DECODE_G24;
    }
    default:
        return DECODE_NONE;
    }
}

void XWindow::init_yuv_quantizers()
{
    // Steps are whole numbers. Eight Y levels are 30 apart, from 21 to 231, and five U or V levels
    // are 50 apart, from -100 to 100, centred on zero.
    yquantizer.assign(ylevels, 0);
    uquantizer.assign(ulevels, 0);
    vquantizer.assign(vlevels, 0);
    for (int i = 0; i < ylevels; i++)
        yquantizer[i] = 21 + i * (210 / (ylevels - 1));
    for (int i = 0; i < ulevels; i++)
        uquantizer[i] = -100 + i * (200 / (ulevels - 1));
    for (int i = 0; i < vlevels; i++)
        vquantizer[i] = -100 + i * (200 / (vlevels - 1));
}

int XWindow::create_color_yuvmap()
{
    init_yuv_quantizers();
    for (int v = 0; v < vlevels; v++)
        for (int u = 0; u < ulevels; u++)
            for (int y = 0; y < ylevels; y++) {
                // Y runs fastest, then U, then V. In an 8 x 5 x 5 cube y 3, u 2, v 1 is entry 3 +
                // 8 * (2 + 5 * 1) = 59.
                int i = y + ylevels * (u + ulevels * v);
                ymap[i] =
                    static_cast<unsigned char>(gamma_level((yquantizer[y] - 16) / 220.0, gamma));
                // Moves the zero-centred chroma to the byte form yuv2r and its companions expect,
                // so -100 becomes 28 and 100 becomes 228.
                umap[i] = static_cast<unsigned char>((uquantizer[u] + 128) & 255);
                vmap[i] = static_cast<unsigned char>((vquantizer[v] + 128) & 255);
            }
    int r, g, b;
    channel_bytes(&r, &g, &b);
    // These tables depend on the same gamma and on the byte positions of the channels, so they are
    // rebuilt together with the palette.
    build_yyrgb(gamma);
    build_uvrgb(r, g, b);
    return ylevels * ulevels * vlevels;
}

int XWindow::create_gray_yuvmap()
{
    // A 24-bit display starts with 2^24 levels; a palette has 256 at most.
    int n = graylevels < 2 ? 2 : graylevels > 256 ? 256 : graylevels;
    for (int i = 0; i < n; i++) {
        // The first level gets ratio 0 and the last ratio 1, so the greys span 16 to 236 for any
        // n. At least two levels are needed for the division.
        float ratio = static_cast<float>(i) / static_cast<float>(n - 1);
        ymap[i] = static_cast<unsigned char>(gamma_level(ratio, gamma));
    }
    return n;
}

// --- Per-window colour install ----------------------------------------

void XWindow::install_colormap()
{
    if (!display || decode_format() == DECODE_NONE)
        return;
    index2pixel_serial++;
    // A one-bit display has no palette to allocate; its dither table alone carries gamma and the
    // sense of black.
    if (depth == 1) {
        DitherTables::init_monodither(gamma, black_is_one);
        return;
    }
    if (cmap_color == 1)
        install_color();
    else
        install_gray();
}

void XWindow::new_palette_size(int size)
{
    // The size of the palette still held is saved before it is overwritten, or free_palette would
    // give back the wrong number of cells. A different size also forces a new allocation.
    if (cmap)
        cmap_prev_size = cmap_size;
    cmap_size = size;
    if (cmap_size != cmap_prev_size)
        cmap_valid = 0;
}

void XWindow::install_color()
{
    // This has to precede init_dither, because create_color_yuvmap fills the quantizers whose data
    // is passed there.
    new_palette_size(create_color_yuvmap());
    install_yuvmap();
    DitherTables::init_dither(yquantizer.data(), ylevels, uquantizer.data(), ulevels,
                              vquantizer.data(), vlevels);
    DitherTables::init_dither_masks();
}

void XWindow::install_gray()
{
    new_palette_size(create_gray_yuvmap());
    install_yuvmap();
}

// Converts the YUV entries to RGB and then finds cells for them. A palette that is still valid is
// only attached to this window; otherwise the default colormap is tried first and a private one
// after it.
void XWindow::install_yuvmap()
{
    for (int i = 0; i < cmap_size; i++) {
        if (cmap_color == 1) {
            rmap[i] = static_cast<unsigned char>(yuv2r(ymap[i], umap[i], vmap[i]));
            gmap[i] = static_cast<unsigned char>(yuv2g(ymap[i], umap[i], vmap[i]));
            bmap[i] = static_cast<unsigned char>(yuv2b(ymap[i], umap[i]));
        } else {
            rmap[i] = gmap[i] = bmap[i] = ymap[i];
        }
    }
    // A read-only visual has no cells to allocate, and index2pixel is left as it is.
    if (static_cube())
        return;
    if (cmap_valid) {
        install_window_colormap();
        return;
    }
    if (yuvmap_to_default() != 0 && yuvmap_to_private() != 0) {
        std::fprintf(stderr, "%s: Unable to allocate the video colours\n", app_name.c_str());
        // Without cells every index maps to pixel 0, so no stale pixel of an earlier palette is
        // drawn.
        std::memset(index2pixel, 0, sizeof index2pixel);
    }
    // Set after a failure too, so allocation is not tried again for each window until something
    // clears the flag.
    cmap_valid = 1;
    install_window_colormap();
}

void XWindow::free_palette()
{
    if (!cmap)
        return;
    // The cells are read from index2pixel, so this has to run before that table is filled with a
    // new palette.
    std::vector<unsigned long> pixels(index2pixel, index2pixel + cmap_prev_size);
    if (!pixels.empty())
        XFreeColors(display, cmap, pixels.data(), static_cast<int>(pixels.size()), 0);
    cmap = 0;
}

int XWindow::yuvmap_to_default()
{
    // The old cells go back first, which leaves them free for the new palette in the same
    // colormap.
    free_palette();
    Colormap def = DefaultColormap(display, DefaultScreen(display));
    std::vector<unsigned long> taken;
    for (int i = 0; i < cmap_size; i++) {
        XColor c{};
        c.red = static_cast<unsigned short>(rmap[i] << 8);
        c.green = static_cast<unsigned short>(gmap[i] << 8);
        c.blue = static_cast<unsigned short>(bmap[i] << 8);
        c.flags = DoRed | DoGreen | DoBlue;
        // pixel2index has 256 entries, so a larger pixel is refused even though the server granted
        // it. c starts zeroed, so a request that was denied adds nothing to the list of cells to
        // return.
        if (!XAllocColor(display, def, &c) || c.pixel > 255) {
            if (c.pixel > 255)
                taken.push_back(c.pixel);
            if (!taken.empty())
                XFreeColors(display, def, taken.data(), static_cast<int>(taken.size()), 0);
            return -1;
        }
        taken.push_back(c.pixel);
        index2pixel[i] = static_cast<uint32_t>(c.pixel);
        // Close colours may be given the same cell, in which case the highest index stays recorded
        // for that pixel.
        pixel2index[c.pixel] = static_cast<uint32_t>(i);
    }
    cmap = def;
    cmap_prev_size = cmap_size;
    return 0;
}

// Builds the palette in a colormap of our own, which is created once and reused until the last
// window goes. On failure cmap stays 0 and the caller reports it.
int XWindow::yuvmap_to_private()
{
    free_palette();
    ErrorTrap trap(display);
    if (!cmap_private)
        cmap_private = XCreateColormap(display, RootWindow(display, DefaultScreen(display)), visual,
                                       AllocNone);
    // The colormap's own size, not an assumed 256.
    int entries = visual->map_entries < 256 ? visual->map_entries : 256;
    // XCreateColormap returns an id before the server has answered, so only the trap shows whether
    // the colormap exists.
    if (!cmap_private || !trap.clean() || cmap_size > entries)
        return -1;
    // The entries not needed are taken first and freed once the video has its cells, which keeps
    // the video out of the cells handed out first. With 256 entries and 200 colours, 56 are held
    // back this way.
    std::vector<unsigned long> low(entries - cmap_size), cells(cmap_size);
    unsigned long planes;
    if (!low.empty() && !XAllocColorCells(display, cmap_private, True, &planes, 0, low.data(),
                                          static_cast<unsigned>(low.size())))
        return -1;
    bool got = XAllocColorCells(display, cmap_private, True, &planes, 0, cells.data(),
                                static_cast<unsigned>(cells.size())) != 0;
    if (!low.empty())
        XFreeColors(display, cmap_private, low.data(), static_cast<int>(low.size()), 0);
    if (!got)
        return -1;
    std::vector<XColor> colors(cmap_size);
    for (int i = 0; i < cmap_size; i++) {
        index2pixel[i] = static_cast<uint32_t>(cells[i]);
        pixel2index[cells[i] & 255] = static_cast<uint32_t>(i);
        colors[i].pixel = cells[i];
        colors[i].red = static_cast<unsigned short>(rmap[i] << 8);
        colors[i].green = static_cast<unsigned short>(gmap[i] << 8);
        colors[i].blue = static_cast<unsigned short>(bmap[i] << 8);
        colors[i].flags = DoRed | DoGreen | DoBlue;
    }
    XStoreColors(display, cmap_private, colors.data(), cmap_size);
    // Set before the last check so that free_palette finds the colormap and the cell count if the
    // check fails.
    cmap = cmap_private;
    cmap_prev_size = cmap_size;
    if (!trap.clean()) {
        free_palette();
        return -1;
    }
    return 0;
}

void XWindow::install_window_colormap()
{
    if (!cmap || !display || !xid)
        return;
    // With a toplevel given, the window manager must also be told, since it installs the colormap
    // of a subwindow only when the subwindow is listed there.
    XSetWindowColormap(display, xid, cmap);
    if (toplevel)
        XSetWMColormapWindows(display, toplevel, &xid, 1);
}

// --- Windows and their pictures ---------------------------------------

XWindow::XWindow()
{
    // Counts objects, not initialised windows, so release_display is refused from construction on.
    cmap_refcount++;
}

XWindow::~XWindow()
{
    if (display) {
        release_buffer();
        if (gc)
            XFreeGC(display, gc);
    }
    if (--cmap_refcount > 0)
        return;
    // The last window gives back the palette, so that the next first
    // window starts on a clean colormap.
    if (display && cmap) {
        // free_palette counts by cmap_prev_size, so it is set to the size of the palette now held.
        cmap_prev_size = cmap_size;
        free_palette();
    }
    cmap = 0;
    cmap_valid = 0;
    // Comes after free_palette, which may still return cells to this same colormap.
    if (cmap_private && display)
        XFreeColormap(display, cmap_private);
    cmap_private = 0;
}

int XWindow::initialize(Display* d, Window top, Window w_xid, int w, int h)
{
    // Once per window: a second call would leak the first buffer and GC.
    if (!d || display)
        return -1;
    display = d;
    toplevel = top;
    xid = w_xid;
    // The static overload, which returns at once if an earlier window has read the display.
    initialize(d);
    std::string problem = visual_problem(d);
    if (!problem.empty()) {
        std::fputs(problem.c_str(), stderr);
        std::exit(1);
    }
    image_format = depth == 1 ? XYPixmap : ZPixmap;
    if (decode_format() == DECODE_NONE && !fit_reported) {
        // The state is the same for all windows of the display, so one message is enough until
        // release_display.
        fit_reported = true;
        std::fprintf(stderr, "%s: no video can be shown on a %d-bit display of this visual\n",
                     app_name.c_str(), depth);
    }
    install_colormap();
    int first_error;
    // Completion is the first event of the extension, so the event base returned here is directly
    // its type.
    shm_available = XQueryExtension(d, "MIT-SHM", &shm_opcode, &completion_type, &first_error);
    if (xid)
        gc = XCreateGC(display, xid, 0, nullptr);
    return resize(w, h);
}

// Supplies the X window when it did not exist yet at initialize: creates the GC left out there and
// gives the window the shared palette. The image buffer is not touched.
void XWindow::set_xid(Window top, Window w_xid)
{
    toplevel = top;
    xid = w_xid;
    if (!gc && xid && display)
        gc = XCreateGC(display, xid, 0, nullptr);
    install_window_colormap();
}

int XWindow::row_bytes() const
{
    // One-bit rows are rounded up to whole bytes, so 9 pixels take 2. At 32 bits per pixel a row
    // of 320 takes 1280 bytes.
    if (depth == 1)
        return (width + 7) / 8;
    return width * (bits_per_pixel / 8);
}

unsigned char* XWindow::picture()
{
    // The server may still be reading a shared buffer, and writing now would mix two frames on the
    // screen.
    finish_put();
    return image ? image_data : nullptr;
}

void XWindow::release_buffer()
{
    if (!image)
        return;
    if (use_shm) {
        XShmDetach(display, &shminfo);
        // Answered, the server has done with every put of it.
        XSync(display, False);
        // Takes the window out of in_flight, since its segment no longer exists. A completion that
        // is still queued is then recognised by type alone in take_completion.
        settled();
        shmdt(shminfo.shmaddr);
    } else {
        std::free(image_data);
    }
    // XDestroyImage would free the data as well, but it is already freed or was a shared segment
    // that free must not see.
    image->data = nullptr;
    XDestroyImage(image);
    image = nullptr;
    image_data = nullptr;
    use_shm = 0;
}

// Tries a shared memory image of the current width and height. On each failure it undoes its own
// steps and leaves image null, so that resize can go on to the plain image.
int XWindow::make_shm_image(int rb, size_t size)
{
    const char* name = app_name.c_str();
    // This makes only the image structure, so the layout can be checked before a segment is
    // requested.
    image = XShmCreateImage(display, visual, depth, image_format, nullptr, &shminfo, width, height);
    if (!image) {
        std::fprintf(stderr, "%s: Unable to create shared memory image, using straight Xlib\n",
                     name);
        return -1;
    }
    // The routines write rows of exactly rb bytes in host order, most
    // significant bit first: a server that wants another layout gets the
    // plain image, which Xlib converts.
    bool layout_fits =
        image->bytes_per_line == rb &&
        (depth == 1 ? image->bitmap_bit_order == MSBFirst
                    : depth <= 8 || (image->byte_order == LSBFirst) == host_lsb_first());
    if (!layout_fits) {
        XDestroyImage(image);
        image = nullptr;
        return -1;
    }
    // Such a segment outlives the process unless it is marked for removal, so each way out after
    // this succeeds includes IPC_RMID.
    shminfo.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (shminfo.shmid < 0) {
        std::fprintf(stderr, "%s: Unable to get a shared memory segment, using straight Xlib\n",
                     name);
        XDestroyImage(image);
        image = nullptr;
        return -1;
    }
    void* addr = shmat(shminfo.shmid, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        std::fprintf(stderr, "%s: Unable to attach shared memory segment, using straight Xlib\n",
                     name);
        XDestroyImage(image);
        image = nullptr;
        shmctl(shminfo.shmid, IPC_RMID, nullptr);
        return -1;
    }
    shminfo.shmaddr = image->data = static_cast<char*>(addr);
    shminfo.readOnly = True;
    // Lets errors of earlier requests reach the usual handler before it is replaced.
    XSync(display, False);
    attachment = Attachment{0, shm_opcode, XSetErrorHandler(shmAccessErrorHandler)};
    Status ok = XShmAttach(display, &shminfo);
    // XShmAttach returns before the server has decided, so the answer is awaited while the special
    // handler is still installed.
    XSync(display, False);
    XSetErrorHandler(attachment.previous);
    if (ok && !attachment.error) {
        // The segment goes once the last attacher detaches.
        shmctl(shminfo.shmid, IPC_RMID, nullptr);
        image_data = reinterpret_cast<unsigned char*>(addr);
        use_shm = 1;
        return 0;
    }
    // Refused, as by a server on another host: quietly the plain way.
    image->data = nullptr;
    XDestroyImage(image);
    image = nullptr;
    shmdt(addr);
    shmctl(shminfo.shmid, IPC_RMID, nullptr);
    return -1;
}

int XWindow::resize(int w, int h)
{
    if (!display)
        return -1;
    // A failed resize leaves image null, so the same size is then tried again instead of being
    // taken as done.
    if (w == width && h == height && image)
        return 0;
    // Twice the largest received picture is the largest decoded one.
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096)
        return -1;
    release_buffer();
    // Set before the buffer is made, because row_bytes and make_shm_image read the members.
    width = w;
    height = h;
    const int rb = row_bytes();
    const size_t size = static_cast<size_t>(rb) * h;
    if (shm_available && make_shm_image(rb, size) == 0)
        return 0;
    image_data = static_cast<unsigned char*>(std::calloc(size, 1));
    if (image_data)
        image = plain_image(display, visual, depth, image_data, w, h, rb);
    // Reached with no memory or with no image structure; freeing a null pointer does nothing, so
    // both cases share the clean-up.
    if (!image) {
        std::free(image_data);
        image_data = nullptr;
        std::fprintf(stderr, "%s: not enough memory for %dx%d image\n", app_name.c_str(), w, h);
        return -1;
    }
    return 0;
}

XImage* XWindow::plain_image(Display* d, Visual* v, int image_depth, unsigned char* data, int w,
                             int h, int rb)
{
    // Rows are padded to 8 bits up to depth 8 and to 32 bits above, in line with row_bytes. The
    // image only points at data, which release_buffer frees separately.
    XImage* img = XCreateImage(d, v, image_depth, image_depth == 1 ? XYPixmap : ZPixmap, 0,
                               reinterpret_cast<char*>(data), w, h, image_depth <= 8 ? 8 : 32, rb);
    if (!img)
        return nullptr;
    // Say how the routines lay out the buffer; Xlib converts on the way.
    img->byte_order = host_lsb_first() ? LSBFirst : MSBFirst;
    if (image_depth == 1) {
        // One-byte units with the high bit first match ImageFill::m1, which puts the leftmost
        // pixel in bit 7.
        img->bitmap_unit = 8;
        img->bitmap_bit_order = MSBFirst;
    }
    return img;
}

void XWindow::blast_image()
{
    // Nothing to put before the window exists or while there is no buffer.
    if (!display || !image || !xid || !gc)
        return;
    if (use_shm) {
        // No round trip: the completion event says when the buffer is free
        // again, and the next write waits for it only if it has not come.
        XShmPutImage(display, xid, gc, image, 0, 0, 0, 0, width, height, True);
        XFlush(display);
        // A window that puts again before its completion was taken keeps its single entry in the
        // list.
        if (!put_pending) {
            put_pending = true;
            in_flight.push_back(this);
        }
    } else {
        // XPutImage copies the pixels into the request, so the buffer may be rewritten at once and
        // no completion is tracked.
        XPutImage(display, xid, gc, image, 0, 0, 0, 0, width, height);
        XFlush(display);
    }
}

void XWindow::finish_put()
{
    if (!put_pending)
        return;
    // Already read in, or in the socket; otherwise the server is asked,
    // and once it answers, the put is done: a put that failed (a window
    // gone) sends no completion at all.
    XEvent ev;
    // Removes the matching event if it is there, without blocking and without disturbing other
    // events in the queue.
    if (!XCheckIfEvent(display, &ev, completion_of, reinterpret_cast<XPointer>(this))) {
        XSync(display, False);
        XCheckIfEvent(display, &ev, completion_of, reinterpret_cast<XPointer>(this));
    }
    settled();
}

void XWindow::settled()
{
    if (!put_pending)
        return;
    put_pending = false;
    in_flight.erase(std::remove(in_flight.begin(), in_flight.end(), this), in_flight.end());
}

// Predicate for XCheckIfEvent, which calls it with the display locked, so it makes no Xlib calls.
// The segment id tells the puts of different windows apart.
Bool XWindow::completion_of(Display*, XEvent* e, XPointer arg)
{
    const XWindow* w = reinterpret_cast<const XWindow*>(arg);
    return e->type == w->completion_type &&
           reinterpret_cast<const XShmCompletionEvent*>(e)->shmseg == w->shminfo.shmseg;
}

// For the program's event loop: true means the event was a shared memory completion and needs no
// further handling. An owner still waiting is marked free to write.
bool XWindow::take_completion(const XEvent* e)
{
    for (XWindow* w : in_flight)
        if (e->xany.display == w->display &&
            completion_of(nullptr, const_cast<XEvent*>(e), reinterpret_cast<XPointer>(w))) {
            // settled() erases from the list being walked, so the loop has to be left right after
            // it.
            w->settled();
            return true;
        }
    // One of a buffer since given up.
    int type = -1;
    return e->xany.display && (type = completion_event(e->xany.display)) >= 0 && e->type == type;
}

int XWindow::completion_event(Display* d)
{
    int opcode, event, error;
    return d && XQueryExtension(d, "MIT-SHM", &opcode, &event, &error) ? event : -1;
}

void XWindow::clear()
{
    // Clears the window on the screen only; the picture in the buffer stays and returns with the
    // next blast_image.
    if (display && xid)
        XClearArea(display, xid, 0, 0, width, height, False);
}

// --- Fill routines ------------------------------------------------------

int XWindow::fill_image_data(unsigned char* yuv, int w, int h, short mirror)
{
    // The format is worked out anew for each picture, so a switch between colour and grey takes
    // effect with the next one.
    switch (decode_format()) {
    case DECODE_P8:
        return fill_image_P8(yuv, w, h, mirror);
    case DECODE_G8:
        return fill_image_G8(yuv, w, h, mirror);
    case DECODE_S8:
        return fill_image_S8(yuv, w, h, mirror);
    case DECODE_C24:
        return fill_image_C24(yuv, w, h, mirror);
    case DECODE_G24:
        return fill_image_G24(yuv, w, h, mirror);
    case DECODE_M1:
        return fill_image_M1(yuv, w, h, mirror);
    case DECODE_NONE:
        break;
    }
    return -1;
}

bool XWindow::fill_fits(const unsigned char* yuv, int w, int h)
{
    // A picture of another size than the buffer would be drawn past it.
    if (!yuv || !image || w != width || h != height)
        return false;
    // Waiting belongs to the check, so each fill routine that passes it may write to the buffer
    // straight away.
    finish_put();
    return true;
}

int XWindow::fill_image_P8(unsigned char* yuv, int w, int h, short mirror)
{
    if (!fill_fits(yuv, w, h))
        return -1;
    ImageFill::p8(image_data, yuv, w, h, mirror, index2pixel);
    return 0;
}

int XWindow::fill_image_G8(unsigned char* yuv, int w, int h, short mirror)
{
    if (!fill_fits(yuv, w, h))
        return -1;
    ImageFill::g8(image_data, yuv, w, h, mirror, index2pixel, gray_shift_for(cmap_size));
    return 0;
}

int XWindow::fill_image_S8(unsigned char* yuv, int w, int h, short mirror)
{
    if (!fill_fits(yuv, w, h))
        return -1;
    ImageFill::s8(image_data, yuv, w, h, mirror);
    return 0;
}

int XWindow::fill_image_C24(unsigned char* yuv, int w, int h, short mirror)
{
    if (!fill_fits(yuv, w, h))
        return -1;
    int r, g, b;
    // Uses the same byte positions as the tables built in create_color_yuvmap, so both agree on
    // the pixel layout.
    channel_bytes(&r, &g, &b);
    ImageFill::c24(image_data, yuv, w, h, mirror, gamma, r, g, b);
    return 0;
}

int XWindow::fill_image_G24(unsigned char* yuv, int w, int h, short mirror)
{
    if (!fill_fits(yuv, w, h))
        return -1;
    ImageFill::g24(image_data, yuv, w, h, mirror, gamma);
    return 0;
}

int XWindow::fill_image_M1(unsigned char* yuv, int w, int h, short)
{
    if (!fill_fits(yuv, w, h))
        return -1;
    // Error diffusion needs memory of its own, so this can still return -1 after the size check
    // has passed.
    return ImageFill::m1(image_data, yuv, w, h, gamma, black_is_one);
}

// Returns a mirrored copy that the caller must release with free, or null for an empty picture or
// without memory. The source stays unchanged.
unsigned char* mirror_image_data24(unsigned char* yuv, int w, int h)
{
    if (!yuv || w < 1 || h < 1)
        return nullptr;
    unsigned char* out = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(w) * h * 3));
    if (!out)
        return nullptr;
    for (int y = 0; y < h; y++) {
        const unsigned char* src = yuv + static_cast<size_t>(y) * w * 3;
        unsigned char* dst = out + static_cast<size_t>(y) * w * 3;
        // Whole pixels of three bytes are moved, so the channel order survives: in a row of 4,
        // pixel 0 goes to place 3 and pixel 1 to place 2.
        for (int x = 0; x < w; x++)
            std::memcpy(dst + (w - 1 - x) * 3, src + x * 3, 3);
    }
    return out;
}
