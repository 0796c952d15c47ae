#ifndef WIDGETS_MANAGERGEOMETRY_H
#define WIDGETS_MANAGERGEOMETRY_H

#include <X11/Intrinsic.h>

// Geometry steps shared by the widget set's managers. Sizes are outer
// sizes: a child's border is included.
namespace mgrgeom {

struct Size {
    int width, height;
};

// What child would like to be, from its query_geometry.
Size preferred(Widget child);
// Puts child at (x, y) with outer size (width, height), at least 1 x 1.
void place(Widget child, int x, int y, int width, int height);
// Asks self's parent for at least want in each dimension; never shrinks,
// and takes a compromise the parent offers.
void grow(Widget self, Size want);

// A manager's answer to its parent's query_geometry, given its preferred
// size.
XtGeometryResult answer_query(Widget self, Size pref, XtWidgetGeometry* intended,
                              XtWidgetGeometry* desired);

// A manager's geometry_manager: children may not move themselves; a size
// request grows the manager towards pref(self) and lays it out again
// with layout(self). layout sets *busy while it places children: a
// request made from inside a layout is refused rather than followed.
XtGeometryResult manage_request(Widget child, XtWidgetGeometry* request, Size (*pref)(Widget),
                                void (*layout)(Widget), Boolean* busy);

// Draws the gadgets of manager w that event exposes.
void redisplay_gadgets(Widget w, XEvent* event, Region region);

// The display bell, when the shell around w allows audible warnings.
void bell(Widget w);

// The geometry methods of a manager class that lays out its children
// with Layout, growing towards Pref; Busy gives the instance's flag for
// a layout under way.
template <Size (*Pref)(Widget), void (*Layout)(Widget), Boolean& (*Busy)(Widget)>
struct Methods {
    static void layout(Widget w)
    {
        Boolean& busy = Busy(w);
        if (busy)
            return;
        busy = True;
        Layout(w);
        busy = False;
    }
    static void resize(Widget w) { layout(w); }
    static void change_managed(Widget w)
    {
        if (!XtIsRealized(w))
            grow(w, Pref(w));
        layout(w);
    }
    static XtGeometryResult query_geometry(Widget w, XtWidgetGeometry* intended,
                                           XtWidgetGeometry* desired)
    {
        return answer_query(w, Pref(w), intended, desired);
    }
    static XtGeometryResult geometry_manager(Widget child, XtWidgetGeometry* request,
                                             XtWidgetGeometry*)
    {
        return manage_request(child, request, Pref, layout, &Busy(XtParent(child)));
    }
};

}  // namespace mgrgeom

#endif
