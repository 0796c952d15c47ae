/*
 * Composes the true colours of a screen rectangle from windows that may differ in depth, visual
 * and colormap. mvWalkTree lists the visible windows bottom to top; mvDoWindowsFrontToBack goes
 * through that list backwards and lets the first window covering a pixel claim its slot;
 * mvFindColorInColormap turns the slot's raw pixel into a colour. The steps share the file's
 * variables, so mvInit comes first, then the walk, mvCreatImg, the reading, the lookups and
 * mvReset.
 */
#include "decode/multivis.h"

#include <X11/extensions/shape.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct ColormapRecord {
    Colormap cmap;
    XVisualInfo* vis = nullptr;
    std::vector<XColor> colors;  // one per cell, filled on first use
    bool decomposed = false;     // TrueColor or DirectColor
    unsigned long mask[3] = {0, 0, 0};
    int shift[3] = {0, 0, 0};
    int values[3] = {0, 0, 0};
};

// The region is in the window's own coordinates, like x and y, and belongs to the entry until
// mvReset destroys it; vis and cmap are only borrowed.
struct WindowEntry {
    Window window;
    int depth;
    XVisualInfo* vis;
    ColormapRecord* cmap;
    int x, y, width, height;  // visible part in the window's coordinates
    int screenX, screenY;     // and on the screen
    Region region;            // null when no shape applies
};

// A null cmap marks a pixel that no window has claimed yet.
struct Slot {
    ColormapRecord* cmap;
    unsigned long pixel;
};

Display* mvDpy = nullptr;
int mvScreen = 0;
XVisualInfo* mvVlist = nullptr;
int mvNumVis = 0;
int request_x, request_y, request_width, request_height;
std::vector<WindowEntry> winList;
std::vector<ColormapRecord*> colMaps;
Slot* mvImg = nullptr;

// Windows may vanish or change while they are read; their errors are
// expected and must not end the program.
int (*previousHandler)(Display*, XErrorEvent*) = nullptr;
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

XVisualInfo* findVisual(Visual* v)
{
    VisualID id = XVisualIDFromVisual(v);
    for (int i = 0; i < mvNumVis; ++i)
        if (mvVlist[i].visualid == id)
            return &mvVlist[i];
    return nullptr;
}

// Records are allocated one by one so that pointers to them stay valid while colMaps grows.
ColormapRecord* findColormap(Colormap c, XVisualInfo* vis)
{
    for (ColormapRecord* r : colMaps)
        if (r->cmap == c && r->vis == vis)
            return r;
    ColormapRecord* r = new ColormapRecord;
    r->cmap = c;
    r->vis = vis;
    colMaps.push_back(r);
    return r;
}

bool intersect(int& x, int& y, int& w, int& h, int rx, int ry, int rw, int rh)
{
    // The far edges are taken before x and y move: x 10, w 50 against rx 30, rw 100 gives x2 60,
    // then x 30 and w 30. Rectangles that only touch get size 0 and count as apart.
    int x2 = std::min(x + w, rx + rw), y2 = std::min(y + h, ry + rh);
    x = std::max(x, rx);
    y = std::max(y, ry);
    w = x2 - x;
    h = y2 - y;
    return w > 0 && h > 0;
}

Region rectRegion(int x, int y, int w, int h)
{
    Region r = XCreateRegion();
    XRectangle rect = {short(x), short(y), (unsigned short)w, (unsigned short)h};
    XUnionRectWithRegion(&rect, r, r);
    return r;
}

void mvGetColormap(ColormapRecord* r)
{
    if (!r->colors.empty() || !r->vis)
        return;
    int cells = r->vis->colormap_size > 0 ? r->vis->colormap_size : 1;
    r->colors.resize(cells);
    r->decomposed = r->vis->c_class == TrueColor || r->vis->c_class == DirectColor;
    if (r->decomposed) {
        unsigned long masks[3] = {r->vis->red_mask, r->vis->green_mask, r->vis->blue_mask};
        for (int c = 0; c < 3; ++c) {
            r->mask[c] = masks[c];
            int s = 0;
            while (masks[c] && !((masks[c] >> s) & 1))
                ++s;
            r->shift[c] = s;
            r->values[c] = 1 << __builtin_popcountl(masks[c]);
        }
    }
    for (int i = 0; i < cells; ++i) {
        unsigned long p = 0;
        if (r->decomposed) {
            // Entry i carries the value i in every channel wide enough for it, so one query serves
            // all three. With 5-6-5 masks entry 40 sets green alone, since red and blue have 32
            // values.
            for (int c = 0; c < 3; ++c)
                if (r->values[c] > i)
                    p |= (unsigned long)i << r->shift[c];
        } else {
            p = i;
        }
        r->colors[i].pixel = p;
    }
    XQueryColors(mvDpy, r->cmap, r->colors.data(), cells);
}

}  // namespace

// The list is not copied: window entries point into it, so the caller keeps it until mvReset.
void mvInit(Display* dpy, int screen, XVisualInfo* list, int count)
{
    mvDpy = dpy;
    mvScreen = screen;
    mvVlist = list;
    mvNumVis = count;
    winList.reserve(20);
}

void mvWalkTree(Window w, int ox, int oy, int rx, int ry, int rw, int rh, int shaped,
                Region parentRegion)
{
    XWindowAttributes at;
    if (!XGetWindowAttributes(mvDpy, w, &at))
        return;
    if (at.map_state != IsViewable || at.c_class == InputOnly)
        return;
    int b = at.border_width;
    // ox, oy is the parent's origin inside its border, while at.x, at.y is this window's outer
    // corner, so the border counts as visible area.
    int sx = ox + at.x, sy = oy + at.y, sw = at.width + 2 * b, sh = at.height + 2 * b;
    if (!intersect(sx, sy, sw, sh, rx, ry, rw, rh))
        return;
    WindowEntry e;
    e.window = w;
    e.depth = at.depth;
    e.vis = findVisual(at.visual);
    e.cmap = findColormap(at.colormap, e.vis);
    // Measured from the origin inside the border, so a visible left border gives a negative x:
    // with ox 0, at.x 100 and b 2, sx 100 becomes -2.
    e.x = sx - (ox + at.x + b);
    e.y = sy - (oy + at.y + b);
    e.width = sw;
    e.height = sh;
    e.screenX = sx;
    e.screenY = sy;
    e.region = nullptr;

    int bShaped = 0, cShaped = 0, xb, yb, xc, yc;
    unsigned wb, hb, wc, hc;
    if (XShapeQueryExtents(mvDpy, w, &bShaped, &xb, &yb, &wb, &hb, &cShaped, &xc, &yc, &wc, &hc) &&
        bShaped) {
        if (wb == 0 || hb == 0 || wb > 2000 || hb > 2000)
            return;
        int n = 0, order;
        XRectangle* rects = XShapeGetRectangles(mvDpy, w, ShapeBounding, &n, &order);
        e.region = XCreateRegion();
        for (int i = 0; i < n; ++i)
            XUnionRectWithRegion(&rects[i], e.region, e.region);
        if (rects)
            XFree(rects);
        Region box = rectRegion(e.x, e.y, e.width, e.height);
        XIntersectRegion(e.region, box, e.region);
        XDestroyRegion(box);
    }
    if (shaped && parentRegion) {
        // The parent's region is copied because later siblings need it unmoved; the offset brings
        // the copy into this window's coordinates.
        Region moved = XCreateRegion();
        XUnionRegion(parentRegion, moved, moved);
        XOffsetRegion(moved, -(at.x + b), -(at.y + b));
        if (e.region) {
            XIntersectRegion(e.region, moved, e.region);
        } else {
            Region box = rectRegion(e.x, e.y, e.width, e.height);
            XIntersectRegion(moved, box, moved);
            XDestroyRegion(box);
            e.region = XCreateRegion();
            XUnionRegion(moved, e.region, e.region);
        }
        XDestroyRegion(moved);
    }
    winList.push_back(e);
    Region mine = e.region;

    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(mvDpy, w, &root, &parent, &children, &n))
        return;
    // XQueryTree lists children bottom to top, and their parent is already recorded, which gives
    // winList its stacking order. Each child is clipped to the part of its parent that shows.
    for (unsigned i = 0; i < n; ++i)
        mvWalkTree(children[i], ox + at.x + b, oy + at.y + b, sx, sy, sw, sh,
                   shaped || mine != nullptr, mine);
    if (children)
        XFree(children);
}

int mvIsMultiVis()
{
    if (winList.empty())
        return 0;
    const WindowEntry& first = winList[0];
    int result = 0;
    for (const WindowEntry& e : winList) {
        if (e.depth != first.depth)
            return 1;
        // No return here: a later window of another depth still turns the answer into 1.
        if (e.vis != first.vis || e.cmap->cmap != first.cmap->cmap)
            result = 2;
    }
    return result;
}

// Needs the rectangle given to mvWalkTree, since slot indexes are computed from it without a
// bounds check.
int mvCreatImg(int width, int height, int x, int y)
{
    request_x = x;
    request_y = y;
    request_width = width;
    request_height = height;
    std::free(mvImg);
    size_t n = size_t(width) * height;
    mvImg = static_cast<Slot*>(std::calloc(n > 0 ? n : 1, sizeof(Slot)));
    return mvImg != nullptr;
}

void mvDoWindowsFrontToBack()
{
    long remaining = long(request_width) * request_height;
    // Lets errors of earlier requests reach the old handler before it is replaced; the sync after
    // the loop does the same for this function's own.
    XSync(mvDpy, False);
    previousHandler = XSetErrorHandler(ignoreErrors);
    for (size_t k = winList.size(); k-- > 0 && remaining > 0;) {
        WindowEntry& e = winList[k];
        if (!e.vis)
            continue;  // pixels of an unknown visual cannot be read
        XImage* img = XGetImage(mvDpy, e.window, e.x, e.y, e.width, e.height, AllPlanes, ZPixmap);
        // A failed read claims nothing, so windows further back may still fill these slots.
        if (!img)
            continue;
        mvGetColormap(e.cmap);
        for (int j = 0; j < e.height; ++j) {
            Slot* row =
                mvImg + size_t(e.screenY - request_y + j) * request_width + (e.screenX - request_x);
            for (int i = 0; i < e.width; ++i) {
                if (row[i].cmap)
                    continue;
                // A pixel belongs to a shape when the rectangles cover it.
                if (e.region && !XPointInRegion(e.region, e.x + i, e.y + j))
                    continue;
                row[i].cmap = e.cmap;
                row[i].pixel = XGetPixel(img, i, j);
                --remaining;
            }
        }
        XDestroyImage(img);
    }
    XSync(mvDpy, False);
    XSetErrorHandler(previousHandler);
}

// Without decomposition the answer points into the colormap record, so it is gone after mvReset.
XColor* mvFindColorInColormap(int x, int y)
{
    static XColor result;
    if (!mvImg || x < 0 || y < 0 || x >= request_width || y >= request_height)
        return nullptr;
    const Slot& s = mvImg[size_t(y) * request_width + x];
    ColormapRecord* r = s.cmap;
    if (!r || r->colors.empty())
        return nullptr;
    int last = int(r->colors.size()) - 1;
    if (!r->decomposed)
        return &r->colors[std::min<unsigned long>(s.pixel, last)];
    int idx[3];
    // Each channel has its own index: with 5-6-5 masks, red highest, pixel 0x1234 takes red from
    // entry 2, green from 17 and blue from 20.
    for (int c = 0; c < 3; ++c)
        idx[c] = std::min<int>(int((s.pixel & r->mask[c]) >> r->shift[c]), last);
    result = XColor();
    result.pixel = s.pixel;
    result.red = r->colors[idx[0]].red;
    result.green = r->colors[idx[1]].green;
    result.blue = r->colors[idx[2]].blue;
    result.flags = DoRed | DoGreen | DoBlue;
    return &result;
}

// Must run between two captures, because mvInit leaves old entries in winList.
void mvReset()
{
    std::free(mvImg);
    mvImg = nullptr;
    for (WindowEntry& e : winList)
        if (e.region)
            XDestroyRegion(e.region);
    winList.clear();
    winList.shrink_to_fit();
    for (ColormapRecord* r : colMaps)
        delete r;
    colMaps.clear();
    mvDpy = nullptr;
    mvVlist = nullptr;
    mvNumVis = 0;
}
