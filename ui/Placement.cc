#include "ui/Placement.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <Xm/BulletinB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <map>
#include <set>

namespace placement {

namespace {

bool fits(const std::vector<Box>& taken, const Box& b, int sw, int sh)
{
    if (b.x < 0 || b.y < 0 || b.x + b.width > sw || b.y + b.height > sh)
        return false;
    for (const Box& t : taken)
        if (b.overlaps(t))
            return false;
    return true;
}

}  // namespace

Box place(const std::vector<Box>& taken, const Box* last, int width, int height, int sw, int sh)
{
    Box b{0, 0, width, height};
    if (last) {
        b.x = last->x + last->width + kGap;
        b.y = last->y;
        if (fits(taken, b, sw, sh))
            return b;
    }
    std::vector<int> xs{0}, ys{0};
    for (const Box& t : taken) {
        xs.push_back(t.x + t.width + kGap);
        ys.push_back(t.y);
        ys.push_back(t.y + t.height + kGap);
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    for (int y : ys)
        for (int x : xs) {
            b.x = x;
            b.y = y;
            if (fits(taken, b, sw, sh))
                return b;
        }
    // No room: cascade, kept on the screen.
    Box from = last ? *last : taken.empty() ? Box{} : taken.back();
    b.x = from.x + kCascade;
    b.y = from.y + kCascade;
    if (b.x + width > sw)
        b.x = 0;
    if (b.y + height > sh)
        b.y = 0;
    return b;
}

bool frame_of(Widget shell, Box* frame, int* dx, int* dy)
{
    if (!shell || !XtIsRealized(shell))
        return false;
    Display* d = XtDisplay(shell);
    Window w = XtWindow(shell);
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable)
        return false;
    Window top = w, root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    // The frame is the ancestor that is a child of the root.
    for (;;) {
        if (!XQueryTree(d, top, &root, &parent, &kids, &n))
            return false;
        if (kids)
            XFree(kids);
        if (parent == root || !parent)
            break;
        top = parent;
    }
    Window child;
    int fx = 0, fy = 0, cx = 0, cy = 0;
    unsigned fw = 0, fh = 0, bw = 0, depth = 0;
    XGetGeometry(d, top, &root, &fx, &fy, &fw, &fh, &bw, &depth);
    XTranslateCoordinates(d, w, top, 0, 0, &cx, &cy, &child);
    *frame = {fx, fy, int(fw + 2 * bw), int(fh + 2 * bw)};
    *dx = cx + int(bw);
    *dy = cy + int(bw);
    return true;
}

bool frame_or_estimate(Widget shell, Widget like, Box* frame, int* dx, int* dy)
{
    if (frame_of(shell, frame, dx, dy))
        return true;
    if (!shell)
        return false;
    Position x = 0, y = 0;
    Dimension w = 0, h = 0, bw = 0;
    XtVaGetValues(shell, XtNx, &x, XtNy, &y, XtNwidth, &w, XtNheight, &h, XtNborderWidth, &bw,
                  nullptr);
    // A shell not mapped yet may not have taken its child's new size.
    WidgetList kids = nullptr;
    Cardinal n = 0;
    XtVaGetValues(shell, XtNchildren, &kids, XtNnumChildren, &n, nullptr);
    if (n > 0) {
        XtWidgetGeometry pref;
        XtQueryGeometry(kids[0], nullptr, &pref);
        if (pref.request_mode & CWWidth)
            w = std::max(w, pref.width);
        if (pref.request_mode & CWHeight)
            h = std::max(h, pref.height);
    }
    int extra_w = 2 * bw, extra_h = 2 * bw;
    *dx = *dy = bw;
    Box lf;
    int ldx, ldy;
    if (like && frame_of(like, &lf, &ldx, &ldy)) {
        Dimension lw = 0, lh = 0;
        XtVaGetValues(like, XtNwidth, &lw, XtNheight, &lh, nullptr);
        extra_w = lf.width - lw;
        extra_h = lf.height - lh;
        *dx = ldx;
        *dy = ldy;
    }
    *frame = {x - *dx, y - *dy, w + extra_w, h + extra_h};
    return true;
}

namespace {

struct Pending {
    int x, y;
};
std::map<Widget, Pending>& pending()
{
    static std::map<Widget, Pending> p;
    return p;
}
std::set<Widget>& hooked()
{
    static std::set<Widget> h;
    return h;
}

void set_position(Widget shell, int x, int y)
{
    Widget child = nullptr;
    WidgetList kids = nullptr;
    Cardinal n = 0;
    XtVaGetValues(shell, XtNchildren, &kids, XtNnumChildren, &n, nullptr);
    if (n > 0)
        child = kids[0];
    if (child && XmIsBulletinBoard(child))
        XtVaSetValues(child, XmNdefaultPosition, False, nullptr);
    XtVaSetValues(shell, XtNx, static_cast<Position>(x), XtNy, static_cast<Position>(y), nullptr);
    // Before the first map the window manager learns the place from the
    // hints; a user's place, so that none asks for one.
    if (XtIsRealized(shell)) {
        XSizeHints hints;
        long supplied = 0;
        if (!XGetWMNormalHints(XtDisplay(shell), XtWindow(shell), &hints, &supplied))
            hints.flags = 0;
        hints.flags |= USPosition | PPosition;
        hints.x = x;
        hints.y = y;
        XSetWMNormalHints(XtDisplay(shell), XtWindow(shell), &hints);
    }
}

void check_move(Widget shell, XtPointer, XEvent* ev, Boolean*)
{
    if (ev->type != ConfigureNotify && ev->type != MapNotify)
        return;
    auto it = pending().find(shell);
    if (it == pending().end())
        return;
    Box frame;
    int dx, dy;
    if (!frame_of(shell, &frame, &dx, &dy))
        return;
    Pending want = it->second;
    pending().erase(it);
    if (frame.x == want.x && frame.y == want.y)
        return;
    Position sx = 0, sy = 0;
    XtVaGetValues(shell, XtNx, &sx, XtNy, &sy, nullptr);
    set_position(shell, sx + want.x - frame.x, sy + want.y - frame.y);
}

void forget(Widget shell, XtPointer, XtPointer)
{
    pending().erase(shell);
    hooked().erase(shell);
}

}  // namespace

void move_frame(Widget shell, int x, int y, int dx, int dy)
{
    if (!shell)
        return;
    if (hooked().insert(shell).second) {
        XtAddEventHandler(shell, StructureNotifyMask, False, check_move, nullptr);
        XtAddCallback(shell, XtNdestroyCallback, forget, nullptr);
    }
    pending()[shell] = {x, y};
    set_position(shell, x + dx, y + dy);
}

}  // namespace placement
