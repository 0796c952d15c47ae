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

// The display bell, when the shell around w allows audible warnings.
void bell(Widget w);

}  // namespace mgrgeom

#endif
