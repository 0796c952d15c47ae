/*
 * Negotiates sizes between a manager widget, its parent and its children. A child's resize request
 * makes the manager ask its own parent for room through grow() and then lay out its children
 * again, while answer_query() handles questions from above. Sizes are computed as int and raised
 * to at least 1 before they become a Dimension, which is unsigned and would turn a negative value
 * into a huge one.
 */
#include "widgets/ManagerGeometry.h"

#include <Xm/XmP.h>

#include <algorithm>

namespace mgrgeom {

Size preferred(Widget child)
{
    XtWidgetGeometry want;
    XtQueryGeometry(child, nullptr, &want);
    // A field of the reply counts only when its mode bit is set; otherwise the current value
    // stands. Width 80 with border 2 gives 84.
    int bw =
        2 * ((want.request_mode & CWBorderWidth) ? want.border_width : child->core.border_width);
    int w = (want.request_mode & CWWidth) ? want.width : child->core.width;
    int h = (want.request_mode & CWHeight) ? want.height : child->core.height;
    return {w + bw, h + bw};
}

void place(Widget child, int x, int y, int width, int height)
{
    int bw = child->core.border_width;
    // Xt widths exclude the border: outer width 100 with border 2 configures 96.
    XmeConfigureObject(child, static_cast<Position>(x), static_cast<Position>(y),
                       static_cast<Dimension>(std::max(1, width - 2 * bw)),
                       static_cast<Dimension>(std::max(1, height - 2 * bw)),
                       static_cast<Dimension>(bw));
}

void grow(Widget self, Size want)
{
    Dimension w = static_cast<Dimension>(std::max<int>(self->core.width, std::max(1, want.width)));
    Dimension h =
        static_cast<Dimension>(std::max<int>(self->core.height, std::max(1, want.height)));
    if (w == self->core.width && h == self->core.height)
        return;
    Dimension rw = 0, rh = 0;
    // On XtGeometryAlmost, rw and rh hold the parent's compromise, which takes effect only when
    // requested in turn.
    if (XtMakeResizeRequest(self, w, h, &rw, &rh) == XtGeometryAlmost)
        XtMakeResizeRequest(self, rw, rh, nullptr, nullptr);
}

XtGeometryResult answer_query(Widget self, Size pref, XtWidgetGeometry* intended,
                              XtWidgetGeometry* desired)
{
    desired->request_mode = CWWidth | CWHeight;
    desired->width = static_cast<Dimension>(std::max(1, pref.width));
    desired->height = static_cast<Dimension>(std::max(1, pref.height));
    // Agreement needs both dimensions proposed and equal; a proposal of width alone never gets
    // XtGeometryYes.
    if (intended && (intended->request_mode & CWWidth) && intended->width == desired->width &&
        (intended->request_mode & CWHeight) && intended->height == desired->height)
        return XtGeometryYes;
    if (desired->width == self->core.width && desired->height == self->core.height)
        return XtGeometryNo;
    return XtGeometryAlmost;
}

XtGeometryResult manage_request(Widget child, XtWidgetGeometry* request, Size (*pref)(Widget),
                                void (*layout)(Widget), Boolean* busy)
{
    Widget self = XtParent(child);
    if (!(request->request_mode & (CWWidth | CWHeight | CWBorderWidth)))
        return XtGeometryNo;
    // A query must change nothing, so it is answered before grow() and layout() can run.
    if (request->request_mode & XtCWQueryOnly)
        return XtGeometryYes;
    if (*busy)
        return XtGeometryNo;
    grow(self, pref(self));
    layout(self);
    // XtGeometryDone tells Xt that the layout has already configured the child.
    return XtGeometryDone;
}

void redisplay_gadgets(Widget w, XEvent* event, Region region)
{
    XmeRedisplayGadgets(w, event, region);
}

void bell(Widget w)
{
    Widget shell = w;
    while (shell && !XtIsShell(shell))
        shell = XtParent(shell);
    // Without a vendor shell above w, this default stands and the bell rings.
    unsigned char audible = XmBELL;
    if (shell && XtIsVendorShell(shell))
        XtVaGetValues(shell, XmNaudibleWarning, &audible, nullptr);
    if (audible == XmBELL)
        XBell(XtDisplay(w), 0);
}

}  // namespace mgrgeom
