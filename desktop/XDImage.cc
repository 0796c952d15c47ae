/*
 * Turns X images and window contents into the packed pixel data of DigitalImage. copyFromXImage
 * picks a converter by depth: one bit per pixel, indexed with a compacted colour table, or 24-bit.
 * copyFromWindow first walks the window tree; it fetches a single image when one visual at the
 * default depth is enough, and otherwise composes the picture pixel by pixel through the
 * multi-visual functions. Both begin by clearing the previous content, so a failed copy leaves no
 * old picture behind.
 */
#include "desktop/XDImage.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/XColormap.h"
#include "decode/multivis.h"

namespace {

// Channel layout of a true-colour pixel: where each of red, green, blue
// sits and how many bits it has.
struct Channel {
    unsigned long mask;
    int shift;
    int bits;
};

// A mask of 0xf800 gives shift 11 and 5 bits. A zero mask gives 0 bits, which channelValue turns
// into 0.
Channel channelOf(unsigned long mask)
{
    Channel c = {mask, 0, 0};
    while (mask && !((mask >> c.shift) & 1))
        ++c.shift;
    c.bits = __builtin_popcountl(mask);
    return c;
}

// The channel's value scaled to 8 bits, narrow channels by repeating
// their bits so that full scale stays full scale.
inline unsigned char channelValue(unsigned long pixel, const Channel& c)
{
    unsigned v = unsigned((pixel & c.mask) >> c.shift);
    if (c.bits >= 8)
        return static_cast<unsigned char>(v >> (c.bits - 8));
    if (c.bits == 0)
        return 0;
    unsigned out = 0;
    // Repeats the value until at least 8 bits are filled, then the return drops the surplus. For 5
    // bits two rounds make 10 bits, shifted right by 2: 31 becomes 1023 and then 255, 16 becomes
    // 528 and then 132.
    for (int filled = 0; filled < 8; filled += c.bits)
        out = (out << c.bits) | v;
    return static_cast<unsigned char>(out >> (((8 + c.bits - 1) / c.bits) * c.bits - 8));
}

// One pixel of a Z-format image of 8 to 32 bits per pixel, in its own byte
// order.
inline unsigned long readPixel(const unsigned char* p, int bytes, bool msbFirst)
{
    // The bytes 0x12 0x34 read as 0x1234 with the most significant first and as 0x3412 otherwise.
    unsigned long v = 0;
    if (msbFirst)
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | p[i];
    else
        for (int i = bytes; i-- > 0;)
            v = (v << 8) | p[i];
    return v;
}

// Stands in while copyFromWindow fetches its image; Xlib's default handler would exit the program.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

}  // namespace

XDImage::XDImage(Display* d, XColormap* allocator, Visual* v, bool ownsColours)
    : display(d),
      colormap_allocator(allocator),
      visual(v ? v : DefaultVisual(d, DefaultScreen(d))),
      visual_type(DINone),
      owns_colours(ownsColours),
      num_allocated(0),
      rendered(false),
      ximage(nullptr),
      owns_ximage(false),
      gc(nullptr)
{
    visual_type = typeForVisual(display, visual);
}

XDImage::~XDImage()
{
    clear();
    if (gc)
        XFreeGC(display, gc);
}

// Below depth 8, visuals with fixed colours count as monochrome and those with changeable colours
// as indexed. Depths 8 to 23 give DIColormap whatever the class, and from 24 on the masks decide
// the byte order. An unknown visual gives DINone.
DIType XDImage::typeForVisual(Display* d, Visual* v)
{
    XVisualInfo tmpl;
    tmpl.visualid = XVisualIDFromVisual(v);
    int n = 0;
    XVisualInfo* info = XGetVisualInfo(d, VisualIDMask, &tmpl, &n);
    if (!info)
        return DINone;
    DIType t;
    int depth = info->depth, cls = info->c_class;
    if (depth == 1)
        t = DIMonochrome;
    else if (depth < 8)
        t = (cls == StaticGray || cls == StaticColor || cls == TrueColor) ? DIMonochrome
                                                                          : DIColormap;
    else if (depth < 24)
        t = DIColormap;
    else
        t = (info->red_mask == 0xff && info->green_mask == 0xff00 && info->blue_mask == 0xff0000)
                ? DIBGR
                : DIRGB;
    XFree(info);
    return t;
}

void XDImage::clear()
{
    DigitalImage::clear();
    // Colours go back only if this object owns them and has some allocated. The count is reset
    // afterwards, so a second clear, such as the destructor's, frees nothing twice.
    if (colormap_allocator && owns_colours && num_allocated > 0)
        colormap_allocator->freeColors(allocated.data(), num_allocated);
    num_allocated = 0;
    allocated.clear();
    // An image that is merely borrowed is forgotten, not destroyed.
    if (ximage && owns_ximage)
        XDestroyImage(ximage);
    ximage = nullptr;
    owns_ximage = false;
    rendered = false;
}

int XDImage::copyFromXImage(XImage* image, Colormap cmap)
{
    clear();
    if (!image || image->width < 0 || image->height < 0)
        return DIFailed;
    ximage = image;
    int st;
    if (image->depth == 1)
        st = copyMonochrome(image);
    else if (image->depth <= 8)
        st = copyIndexed(image, cmap);
    else
        st = copyTrueColor(image);
    // The image stays the caller's; dropping the pointer keeps a later clear from touching it.
    ximage = nullptr;
    // The converters return on failure with buffers possibly half set up, and this releases them.
    if (st != DIOk)
        DigitalImage::clear();
    return st;
}

int XDImage::copyMonochrome(XImage* image)
{
    uint64_t stride = rowLength(1, image->width);
    uint64_t size = product(stride, image->height);
    if (size > MaxDataSize)
        return DINoMemory;
    // Zeroed memory is needed because the loop sets only the black bits. At least one byte is
    // requested, since a zero-size request may return null and look like a lack of memory.
    _data = static_cast<unsigned char*>(std::calloc(size ? size : 1, 1));
    _colormap = newMonoColormap();
    if (!_data || !_colormap)
        return DINoMemory;
    _numColors = 2;
    // The image's bit and byte order decide where a pixel's bit is, the
    // screen's black pixel what it means.
    int screen = DefaultScreen(display);
    unsigned long black = BlackPixel(display, screen) & 1;
    // Only the lowest bit is compared, so if black and white agree in it, a set bit is taken as
    // black.
    if (black == (WhitePixel(display, screen) & 1))
        black = 1;
    for (int y = 0; y < image->height; ++y) {
        unsigned char* out = _data + y * stride;
        // The leftmost pixel is the highest bit: x = 10 lands in byte 1 with mask 0x20.
        for (int x = 0; x < image->width; ++x)
            if ((XGetPixel(image, x, y) & 1) == black)
                out[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
    setLayout(DIMonochrome, 1, image->width, image->height, static_cast<uint32_t>(size));
    return DIOk;
}

int XDImage::copyIndexed(XImage* image, Colormap cmap)
{
    uint64_t size = product(image->width, image->height);
    if (size > MaxDataSize)
        return DINoMemory;
    _data = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (!_data)
        return DINoMemory;
    int w = image->width, h = image->height;
    bool bytes = image->bits_per_pixel == 8;
    // Bits above the depth carry no colour.
    unsigned valueMask = (1u << image->depth) - 1;
    // The depth is at most 8 here, so 256 slots cover every masked value.
    std::vector<bool> used(256, false);
    for (int y = 0; y < h; ++y) {
        const unsigned char* row =
            reinterpret_cast<unsigned char*>(image->data) + size_t(y) * image->bytes_per_line;
        for (int x = 0; x < w; ++x) {
            unsigned v = unsigned(bytes ? row[x] : XGetPixel(image, x, y)) & valueMask;
            _data[size_t(y) * w + x] = static_cast<unsigned char>(v);
            used[v] = true;
        }
    }
    // The values that occur, numbered in increasing order.
    unsigned char renumber[256];
    std::vector<XColor> colors;
    for (unsigned v = 0; v < 256; ++v)
        if (used[v]) {
            // If the pixels 3, 7 and 200 occur, they become 0, 1 and 2. Only used values get a
            // number, and the final loop looks up no others.
            renumber[v] = static_cast<unsigned char>(colors.size());
            XColor c;
            std::memset(&c, 0, sizeof c);
            c.pixel = v;
            colors.push_back(c);
        }
    if (!cmap)
        cmap = DefaultColormap(display, DefaultScreen(display));
    // One request fetches all the colours, instead of a round trip for each.
    if (!colors.empty())
        XQueryColors(display, cmap, colors.data(), int(colors.size()));
    _colormap =
        static_cast<DIColor*>(std::malloc((colors.size() ? colors.size() : 1) * sizeof(DIColor)));
    if (!_colormap)
        return DINoMemory;
    // X colour components have 16 bits; the upper 8 are kept.
    for (size_t i = 0; i < colors.size(); ++i)
        _colormap[i] = DIColor{uint8_t(colors[i].red >> 8), uint8_t(colors[i].green >> 8),
                               uint8_t(colors[i].blue >> 8)};
    _numColors = uint32_t(colors.size());
    for (uint64_t i = 0; i < size; ++i)
        _data[i] = renumber[_data[i]];
    setLayout(DIColormap, 8, w, h, static_cast<uint32_t>(size));
    return DIOk;
}

int XDImage::copyTrueColor(XImage* image)
{
    unsigned long rm = image->red_mask, gm = image->green_mask, bm = image->blue_mask;
    if (!rm && !gm && !bm) {
        // Images made without masks take the visual's.
        rm = visual->red_mask, gm = visual->green_mask, bm = visual->blue_mask;
    }
    if (!rm && !gm && !bm)
        rm = 0xff0000, gm = 0xff00, bm = 0xff;
    DIType type = (rm == 0xff && gm == 0xff00 && bm == 0xff0000) ? DIBGR : DIRGB;
    uint64_t size = product(product(image->width, image->height), 3);
    if (size > MaxDataSize)
        return DINoMemory;
    _data = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (!_data)
        return DINoMemory;
    Channel ch[3] = {channelOf(rm), channelOf(gm), channelOf(bm)};
    int bpp = image->bits_per_pixel;
    // Pixels of whole bytes are read straight from the row; other sizes go through the slower
    // XGetPixel.
    bool direct = bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
    bool msb = image->byte_order == MSBFirst;
    // Red goes to byte 0 for DIRGB and to byte 2 for DIBGR, with blue opposite and green in the
    // middle.
    int bytes = bpp / 8;
    // Bytes of the output pixel for red, green and blue.
    int at[3] = {type == DIRGB ? 0 : 2, 1, type == DIRGB ? 2 : 0};
    unsigned char* out = _data;
    for (int y = 0; y < image->height; ++y) {
        const unsigned char* row =
            reinterpret_cast<unsigned char*>(image->data) + size_t(y) * image->bytes_per_line;
        for (int x = 0; x < image->width; ++x, out += 3) {
            unsigned long p =
                direct ? readPixel(row + size_t(x) * bytes, bytes, msb) : XGetPixel(image, x, y);
            for (int c = 0; c < 3; ++c)
                out[at[c]] = channelValue(p, ch[c]);
        }
    }
    setLayout(type, 24, image->width, image->height, static_cast<uint32_t>(size));
    return DIOk;
}

int XDImage::copyFromWindow(Window top, int x, int y, int width, int height)
{
    clear();
    if (width <= 0 || height <= 0)
        return DIFailed;
    // Checked at three bytes per pixel before any X work, which also bounds the size computed
    // further down.
    if (product(product(width, height), 3) > MaxDataSize)
        return DINoMemory;
    int screen = DefaultScreen(display);
    XVisualInfo tmpl;
    int count = 0;
    XVisualInfo* list = XGetVisualInfo(display, VisualNoMask, &tmpl, &count);
    mvInit(display, screen, list, count);
    mvWalkTree(top, 0, 0, x, y, width, height, 0, nullptr);
    lastMultiVis_ = mvIsMultiVis();
    int wantedDepth = 0;
    tmpl.visualid = XVisualIDFromVisual(visual);
    int n = 0;
    if (XVisualInfo* mine = XGetVisualInfo(display, VisualIDMask, &tmpl, &n)) {
        wantedDepth = mine->depth;
        XFree(mine);
    }
    int st = DIFailed;
    if (lastMultiVis_ == 0 && wantedDepth == DefaultDepth(display, screen)) {
        XWindowAttributes at;
        Colormap cmap = XGetWindowAttributes(display, top, &at) ? at.colormap : 0;
        // A rectangle outside the window is an error reply, not a reason
        // to end the program.
        XSync(display, False);
        int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(ignoreErrors);
        XImage* img = XGetImage(display, top, x, y, width, height, AllPlanes, ZPixmap);
        XSync(display, False);
        XSetErrorHandler(previous);
        if (img) {
            // If the window's attributes could not be read, cmap is 0 and an indexed image falls
            // back to the default colormap.
            st = copyFromXImage(img, cmap);
            XDestroyImage(img);
        }
    } else if (!mvCreatImg(width, height, x, y)) {
        st = DINoMemory;
    } else {
        mvDoWindowsFrontToBack();
        uint64_t size = uint64_t(width) * height * 3;
        _data = static_cast<unsigned char*>(std::malloc(size));
        if (_data) {
            unsigned char* out = _data;
            for (int j = 0; j < height; ++j)
                for (int i = 0; i < width; ++i, out += 3) {
                    // A position without a colour comes out black.
                    XColor* c = mvFindColorInColormap(i, j);
                    out[0] = c ? uint8_t(c->red >> 8) : 0;
                    out[1] = c ? uint8_t(c->green >> 8) : 0;
                    out[2] = c ? uint8_t(c->blue >> 8) : 0;
                }
            setLayout(DIRGB, 24, width, height, static_cast<uint32_t>(size));
            st = DIOk;
        } else {
            st = DINoMemory;
        }
    }
    // Every path after mvInit ends here, failures included, and the visual list handed to mvInit
    // is freed only afterwards.
    mvReset();
    if (list)
        XFree(list);
    return st;
}
