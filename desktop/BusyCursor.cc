/*
 * Keeps a table from widget to busy state and lays an input-only child window over a widget while
 * it is busy. Create registers the widget, Set maps the cover, Reset unmaps it and Destroy drops
 * the state; a destroy callback does the same when the widget goes first. Widgets without a cursor
 * of their own share one watch cursor per display, counted in a second table. Set and Reset need a
 * realized widget, while Create may come earlier and leave the cover to the first Set.
 */
#include "desktop/BusyCursor.h"

#include <X11/cursorfont.h>
#include <Xm/Xm.h>

#include <map>

#include "desktop/MotifString.h"

namespace {

// An entry lives from the first take_shared on a display to the drop_shared that brings users back
// to 0.
struct SharedCursor {
    Cursor cursor = 0;
    int users = 0;
};

// The cover stays 0 until the widget has a window to be its parent. The traversal field means
// something only while traversal_saved is true.
struct BusyState {
    Window cover = 0;
    Cursor cursor = 0;
    bool shared = false;  // holds a reference on the display's watch cursor
    bool set = false;
    bool traversal_saved = false;
    Boolean traversal = True;
    unsigned char focus_policy = XmEXPLICIT;
};

std::map<Display*, SharedCursor>& shared_cursors()
{
    static std::map<Display*, SharedCursor> table;
    return table;
}

std::map<Widget, BusyState>& busy_states()
{
    static std::map<Widget, BusyState> table;
    return table;
}

BusyState* find_state(Widget w)
{
    auto it = busy_states().find(w);
    return it == busy_states().end() ? nullptr : &it->second;
}

Cursor take_shared(Display* d)
{
    SharedCursor& s = shared_cursors()[d];
    if (!s.cursor)
        s.cursor = XCreateFontCursor(d, XC_watch);
    ++s.users;
    return s.cursor;
}

void drop_shared(Display* d)
{
    auto it = shared_cursors().find(d);
    if (it == shared_cursors().end())
        return;
    // The last user frees the cursor and removes the entry, so a later take_shared finds cursor 0
    // and creates a new one.
    if (--it->second.users <= 0) {
        XFreeCursor(d, it->second.cursor);
        shared_cursors().erase(it);
    }
}

// Under pointer focus, keys go to the window beneath the pointer, so the cover must catch them
// too. Under explicit focus they don't pass through the cover, and XmpSetBusyCursor turns
// traversal off instead.
long blocked_events(const BusyState& s)
{
    long mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    if (s.focus_policy == XmPOINTER)
        mask |= KeyPressMask | KeyReleaseMask;
    return mask;
}

void make_cover(Widget w, BusyState& s)
{
    Display* d = XtDisplay(w);
    XSetWindowAttributes attrs;
    attrs.cursor = s.cursor;
    attrs.event_mask = blocked_events(s);
    // Selecting the events reports them against the cover; the do-not-propagate mask keeps them
    // from climbing to w and its ancestors.
    attrs.do_not_propagate_mask = blocked_events(s);
    Screen* scr = XtScreen(w);
    // The cover is as large as the screen and clipped by its parent, so it still covers w after a
    // resize without being adjusted.
    s.cover = XCreateWindow(d, XtWindow(w), 0, 0, static_cast<unsigned>(WidthOfScreen(scr)),
                            static_cast<unsigned>(HeightOfScreen(scr)), 0, 0, InputOnly,
                            CopyFromParent, CWCursor | CWEventMask | CWDontPropagate, &attrs);
}

void restore_traversal(Widget w, BusyState& s)
{
    if (s.traversal_saved) {
        XtVaSetValues(w, XmNtraversalOn, s.traversal, nullptr);
        s.traversal_saved = false;
    }
}

// Shared end of XmpDestroyBusyCursor and the destroy callback. With widget_alive false the
// traversal resource is left alone, as the widget is already being torn down. The erase comes last
// because s points into the table.
void forget(Widget w, bool widget_alive)
{
    BusyState* s = find_state(w);
    if (!s)
        return;
    if (s->shared)
        drop_shared(XtDisplay(w));
    if (widget_alive && s->set)
        restore_traversal(w, *s);
    if (s->cover)
        XDestroyWindow(XtDisplay(w), s->cover);
    busy_states().erase(w);
}

void widget_destroyed(Widget w, XtPointer, XtPointer)
{
    forget(w, false);
}

// Climbs from w to the nearest vendor shell, which holds the policy; without one the answer is
// XmEXPLICIT.
unsigned char focus_policy_of(Widget w)
{
    Widget shell = w;
    while (shell && !XtIsVendorShell(shell))
        shell = XtParent(shell);
    unsigned char policy = XmEXPLICIT;
    if (shell)
        XtVaGetValues(shell, XmNkeyboardFocusPolicy, &policy, nullptr);
    return policy;
}

}  // namespace

void XmpCreateBusyCursor(Widget w, Cursor cursor)
{
    if (!XtIsWidget(w)) {
        XmpWarning(w, "XmpCreateBusyCursor: Cannot add busy cursor to a gadget");
        return;
    }
    if (find_state(w)) {
        XmpWarning(w, "XmpCreateBusyCursor: Called twice for same widget!");
        return;
    }
    BusyState& s = busy_states()[w];
    if (cursor) {
        s.cursor = cursor;
    } else {
        s.cursor = take_shared(XtDisplay(w));
        s.shared = true;
    }
    // Read once at registration; the event mask and the traversal handling both rely on this
    // value.
    s.focus_policy = focus_policy_of(w);
    XtAddCallback(w, XmNdestroyCallback, widget_destroyed, nullptr);
    if (XtIsRealized(w))
        make_cover(w, s);
}

void XmpChangeBusyCursor(Widget w, Cursor cursor)
{
    BusyState* s = find_state(w);
    if (!s) {
        XmpWarning(w, "XmpChangeBusyCursor: No busy cursor created!");
        return;
    }
    Display* d = XtDisplay(w);
    // Only a widget that took a reference on the shared cursor gives one
    // back; one with a cursor of its own never touches the count.
    if (cursor) {
        if (s->shared)
            drop_shared(d);
        s->shared = false;
        s->cursor = cursor;
    } else if (!s->shared) {
        s->cursor = take_shared(d);
        s->shared = true;
    }
    // An existing cover keeps its old cursor until told otherwise; a cover made later takes
    // s->cursor in make_cover.
    if (s->cover)
        XDefineCursor(d, s->cover, s->cursor);
}

void XmpSetBusyCursor(Widget w)
{
    BusyState* s = find_state(w);
    if (!s) {
        XmpWarning(w, "XmpSetBusyCursor: No busy cursor created!");
        return;
    }
    if (!XtIsRealized(w)) {
        XmpWarning(w, "XmpSetBusyCursor: Widget must be realized!");
        return;
    }
    if (!s->cover)
        make_cover(w, *s);
    // Save the traversal setting only on the way in: a second set would
    // otherwise save "off" and the reset would leave the widget without
    // keyboard traversal for good.
    if (!s->set && s->focus_policy == XmEXPLICIT && !XtIsShell(XtParent(w))) {
        XtVaGetValues(w, XmNtraversalOn, &s->traversal, nullptr);
        s->traversal_saved = true;
        XtVaSetValues(w, XmNtraversalOn, False, nullptr);
    }
    s->set = true;
    // A repeated set raises the cover again, above siblings stacked over it in the meantime.
    XMapRaised(XtDisplay(w), s->cover);
}

void XmpResetBusyCursor(Widget w)
{
    if (!XtIsRealized(w)) {
        XmpWarning(w, "XmpResetBusyCursor: Widget must be realized!");
        return;
    }
    BusyState* s = find_state(w);
    if (!s) {
        XmpWarning(w, "XmpResetBusyCursor: No busy cursor created!");
        return;
    }
    if (!s->set) {
        XmpWarning(w, "XmpResetBusyCursor: Busy cursor not set!");
        return;
    }
    restore_traversal(w, *s);
    s->set = false;
    // The cover exists here, since set becomes true only after XmpSetBusyCursor has made one.
    XUnmapWindow(XtDisplay(w), s->cover);
}

void XmpDestroyBusyCursor(Widget w)
{
    if (!find_state(w)) {
        XmpWarning(w, "XmpDestroyBusyCursor: No busy cursor created!");
        return;
    }
    // Without this, registering the widget again would add a second copy of the callback.
    XtRemoveCallback(w, XmNdestroyCallback, widget_destroyed, nullptr);
    forget(w, true);
}

bool XmpBusyCursorIsSet(Widget w)
{
    BusyState* s = find_state(w);
    return s && s->set;
}

int XmpSharedBusyCursorUsers(Display* display)
{
    auto it = shared_cursors().find(display);
    return it == shared_cursors().end() ? 0 : it->second.users;
}
