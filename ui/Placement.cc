#include "ui/Placement.h"

#include <X11/IntrinsicP.h>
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

namespace {

long covered(const Box& a, const Box& b)
{
    long w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    long h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

Box onto_screen(Box b, int sw, int sh)
{
    b.x = std::max(0, std::min(b.x, sw - b.width));
    b.y = std::max(0, std::min(b.y, sh - b.height));
    return b;
}

}  // namespace

Box beside(const Box& c, const std::vector<Box>& taken, int width, int height, int sw, int sh)
{
    std::vector<Box> tried = {
        {c.x + c.width + kGap, c.y, width, height},
        {c.x, c.y + c.height + kGap, width, height},
        {c.x - width - kGap, c.y, width, height},
        {c.x, c.y - height - kGap, width, height},
    };
    std::vector<Box> all = taken;
    all.push_back(c);
    tried.push_back(place(all, &c, width, height, sw, sh));
    Box best{};
    long best_c = -1, best_t = 0;
    for (const Box& t : tried) {
        Box b = onto_screen(t, sw, sh);
        long on_c = covered(b, c), on_t = 0;
        for (const Box& o : taken)
            on_t += covered(b, o);
        if (best_c < 0 || on_c < best_c || (on_c == best_c && on_t < best_t)) {
            best = b;
            best_c = on_c;
            best_t = on_t;
        }
    }
    return best;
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

namespace {
void toward_target(Widget shell, Box* frame);
}

bool frame_or_estimate(Widget shell, Widget like, Box* frame, int* dx, int* dy)
{
    if (frame_of(shell, frame, dx, dy)) {
        toward_target(shell, frame);
        return true;
    }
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
    toward_target(shell, frame);
    return true;
}

namespace {

struct Pending {
    int x, y;          // where the frame is to go
    int req_x, req_y;  // the shell position last asked for
    int corrections;
    XtIntervalId timer;
    int looks;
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

// The window manager's view of a move is looked at once it has settled.
const unsigned long kSettleMs = 250;
// A window manager that never puts the frame exactly there is left be.
const int kCorrections = 2;
const int kLooks = 40;

// Where the window manager put a frame against where the shell was asked
// to go, learnt from the first move it answered: the next windows go
// straight to their places.
struct Answer {
    bool known = false;
    int dx = 0, dy = 0;
};
Answer& answer()
{
    static Answer a;
    return a;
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

// A window on its way is taken where it goes, not where the window
// manager has it for the moment.
void toward_target(Widget shell, Box* frame)
{
    auto it = pending().find(shell);
    if (it == pending().end())
        return;
    frame->x = it->second.x;
    frame->y = it->second.y;
}

void settled(XtPointer client, XtIntervalId*)
{
    Widget shell = static_cast<Widget>(client);
    auto it = pending().find(shell);
    if (it == pending().end())
        return;
    Pending& p = it->second;
    p.timer = 0;
    Box frame;
    int dx, dy;
    // One never shown stops being waited for.
    if (!frame_of(shell, &frame, &dx, &dy)) {
        if (++p.looks < kLooks)
            p.timer =
                XtAppAddTimeOut(XtWidgetToApplicationContext(shell), kSettleMs, settled, shell);
        else
            pending().erase(it);
        return;
    }
    if (!answer().known) {
        answer() = {true, frame.x - p.req_x, frame.y - p.req_y};
    }
    if ((frame.x == p.x && frame.y == p.y) || p.corrections >= kCorrections) {
        pending().erase(it);
        return;
    }
    // What a request means differs between window managers: the next one
    // is off by as much as this one was. The toolkit may take the window
    // manager's answer for itself, so the next look is not left to it.
    ++p.corrections;
    p.req_x += p.x - frame.x;
    p.req_y += p.y - frame.y;
    set_position(shell, p.req_x, p.req_y);
    p.timer = XtAppAddTimeOut(XtWidgetToApplicationContext(shell), kSettleMs, settled, shell);
}

// Every change of the frame puts off the look until the changes stop.
void check_move(Widget shell, XtPointer, XEvent* ev, Boolean*)
{
    if (ev->type != ConfigureNotify && ev->type != MapNotify)
        return;
    auto it = pending().find(shell);
    if (it == pending().end())
        return;
    if (it->second.timer)
        XtRemoveTimeOut(it->second.timer);
    it->second.timer =
        XtAppAddTimeOut(XtWidgetToApplicationContext(shell), kSettleMs, settled, shell);
}

void forget(Widget shell, XtPointer, XtPointer)
{
    auto it = pending().find(shell);
    if (it != pending().end() && it->second.timer)
        XtRemoveTimeOut(it->second.timer);
    pending().erase(shell);
    hooked().erase(shell);
}

}  // namespace

namespace {

void shown_frames(Widget w, Widget skip, std::vector<Box>* out)
{
    if (XtIsShell(w) && w != skip) {
        Box f;
        int dx, dy;
        if (frame_of(w, &f, &dx, &dy)) {
            toward_target(w, &f);
            out->push_back(f);
        }
    }
    WidgetList kids = nullptr;
    Cardinal n = 0;
    if (XtIsComposite(w)) {
        XtVaGetValues(w, XtNchildren, &kids, XtNnumChildren, &n, nullptr);
        for (Cardinal i = 0; i < n; ++i)
            shown_frames(kids[i], skip, out);
    }
    // The program's dialogs hang off their parents as popups.
    if (XtIsWidget(w))
        for (Cardinal i = 0; i < w->core.num_popups; ++i)
            shown_frames(w->core.popup_list[i], skip, out);
}

}  // namespace

void open_beside(Widget shell, Widget concern)
{
    Box c, mine;
    int cdx, cdy, dx, dy;
    if (!shell || !frame_of(concern, &c, &cdx, &cdy) ||
        !frame_or_estimate(shell, concern, &mine, &dx, &dy))
        return;
    Widget top = shell;
    while (XtParent(top))
        top = XtParent(top);
    std::vector<Box> taken, others;
    shown_frames(top, shell, &taken);
    for (const Box& t : taken)
        if (t.x != c.x || t.y != c.y || t.width != c.width || t.height != c.height)
            others.push_back(t);
    Screen* scr = XtScreen(shell);
    Box at = beside(c, others, mine.width, mine.height, WidthOfScreen(scr), HeightOfScreen(scr));
    move_frame(shell, at.x, at.y, dx, dy);
}

void move_frame(Widget shell, int x, int y, int dx, int dy)
{
    if (!shell)
        return;
    if (hooked().insert(shell).second) {
        XtAddEventHandler(shell, StructureNotifyMask, False, check_move, nullptr);
        XtAddCallback(shell, XtNdestroyCallback, forget, nullptr);
    }
    auto it = pending().find(shell);
    if (it != pending().end() && it->second.timer)
        XtRemoveTimeOut(it->second.timer);
    // Looked at even when the window manager has nothing to change, so
    // that no later move by the user is taken for its answer.
    XtIntervalId timer =
        XtAppAddTimeOut(XtWidgetToApplicationContext(shell), kSettleMs, settled, shell);
    int rx = answer().known ? x - answer().dx : x + dx;
    int ry = answer().known ? y - answer().dy : y + dy;
    pending()[shell] = {x, y, rx, ry, 0, timer, 0};
    set_position(shell, rx, ry);
}

}  // namespace placement
