/*
 * Allocates shared colours from an X colormap and gives them back. allocateColor raises a pixel's
 * entry in counts_, freeColors lowers it, and freeAllColors, which the destructor runs, empties
 * the map. The display therefore has to stay open for the life of the object. On visuals with
 * fixed colours nothing is counted or freed.
 */
#include "decode/XColormap.h"

#include <cstring>
#include <vector>

#include "image/DIAssert.h"

XColormap::XColormap(Display* d, Colormap c, XVisualInfo* v)
    : display_(d), colormap_(c), depth_(0), cells_(256), writable_(false)
{
    DI_ASSERT(d != NULL);
    int screen = DefaultScreen(d);
    if (!colormap_)
        colormap_ = DefaultColormap(d, screen);
    int cls;
    if (v) {
        depth_ = v->depth;
        cls = v->c_class;
        cells_ = v->colormap_size;
    } else {
        XVisualInfo tmpl;
        tmpl.visualid = XVisualIDFromVisual(DefaultVisual(d, screen));
        int n = 0;
        XVisualInfo* info = XGetVisualInfo(d, VisualIDMask, &tmpl, &n);
        depth_ = info ? info->depth : DefaultDepth(d, screen);
        cls = info ? info->c_class : TrueColor;
        cells_ = info ? info->colormap_size : 256;
        if (info)
            XFree(info);
    }
    // Querying cells the colormap does not have is a protocol error.
    if (cells_ > 256)
        cells_ = 256;
    // The nearest-colour search starts from cell 0 and reads it, so there has to be at least one.
    if (cells_ < 1)
        cells_ = 1;
    writable_ = cls == GrayScale || cls == PseudoColor || cls == DirectColor;
}

XColormap::~XColormap()
{
    freeAllColors();
}

int XColormap::allocateColor(XColor& c)
{
    if (!XAllocColor(display_, colormap_, &c))
        return 0;
    if (writable_) {
        // One server reference per pixel and object: a repeat gives the
        // new one back at once and only counts locally.
        unsigned int& n = counts_[c.pixel];
        if (n > 0)
            XFreeColors(display_, colormap_, &c.pixel, 1, 0);
        ++n;
    }
    return 1;
}

void XColormap::allocateColors(XColor* colors, int n)
{
    std::vector<XColor> cells;
    for (int i = 0; i < n; ++i) {
        if (allocateColor(colors[i]))
            continue;
        // The colormap is read at the first refusal and reused for the rest of the call, which
        // saves a round trip for each further colour.
        if (cells.empty()) {
            cells.resize(cells_);
            for (int p = 0; p < cells_; ++p)
                cells[p].pixel = p;
            XQueryColors(display_, colormap_, cells.data(), cells_);
        }
        int best = 0;
        long bestDist = -1;
        for (int p = 0; p < cells_; ++p) {
            long d = colorDistance(cells[p], colors[i]);
            if (bestDist < 0 || d < bestDist)
                bestDist = d, best = p;
        }
        colors[i].red = cells[best].red;
        colors[i].green = cells[best].green;
        colors[i].blue = cells[best].blue;
        // The cell found may belong to another client, so its exact colour is requested to get a
        // reference of our own. If that fails too, pixel 0 is used without one.
        if (!allocateColor(colors[i]))
            colors[i].pixel = 0;
    }
}

void XColormap::freeColors(const unsigned long* pixels, int n)
{
    if (!writable_)
        return;
    std::vector<unsigned long> gone;
    for (int i = 0; i < n; ++i) {
        auto it = counts_.find(pixels[i]);
        if (it == counts_.end())
            continue;
        // A pixel allocated three times goes back to the server at the third free. Pixels not in
        // counts_ are skipped, so cells of others are left alone.
        if (--it->second == 0) {
            gone.push_back(it->first);
            counts_.erase(it);
        }
    }
    if (!gone.empty())
        XFreeColors(display_, colormap_, gone.data(), int(gone.size()), 0);
}

void XColormap::freeAllColors()
{
    if (!writable_)
        return;
    std::vector<unsigned long> held;
    for (const auto& c : counts_)
        held.push_back(c.first);
    if (!held.empty())
        XFreeColors(display_, colormap_, held.data(), int(held.size()), 0);
    counts_.clear();
}

long colorDistance(const XColor& a, const XColor& b)
{
    // X colour values have 16 bits. With upper bytes alone the largest result is 3 * 255 * 255 =
    // 195075.
    long dr = (a.red >> 8) - (b.red >> 8);
    long dg = (a.green >> 8) - (b.green >> 8);
    long db = (a.blue >> 8) - (b.blue >> 8);
    return dr * dr + dg * dg + db * db;
}
