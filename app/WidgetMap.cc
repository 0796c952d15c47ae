/*
 * Prints the screen position of the widgets and gadgets in viewable shells by recursing through
 * the Xt widget tree. dump climbs to the topmost widget and starts walk there. walk hands the
 * nearest shell and its title down to the children, and asks the X server where each managed
 * object's window lies on the root. It reads the Xt private records directly, so what an object is
 * must be tested before its fields are used.
 */
#include "app/WidgetMap.h"

#include <X11/IntrinsicP.h>
#include <X11/RectObjP.h>
#include <X11/Shell.h>
#include <X11/Xutil.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>

#include <string>

#include "desktop/MotifString.h"

namespace {

std::string title_of(Widget shell)
{
    std::string title;
    Display* d = XtDisplay(shell);
    XTextProperty prop;
    if (!XtIsRealized(shell) || !XGetWMName(d, XtWindow(shell), &prop))
        return title;
    char** list = nullptr;
    int count = 0;
    // A positive result counts characters that could not be converted, and the list is still
    // usable then.
    if (Xutf8TextPropertyToTextList(d, &prop, &list, &count) >= Success && count > 0)
        title = list[0];
    if (list)
        XFreeStringList(list);
    XFree(prop.value);
    return title;
}

// A label's text on one line (a line break written as a backslash and
// an n); "" for a picture.
std::string text_of(Widget w)
{
    if (!XmIsLabel(w) && !XmIsLabelGadget(w))
        return "";
    unsigned char type = XmSTRING;
    XmString s = nullptr;
    XtVaGetValues(w, XmNlabelType, &type, XmNlabelString, &s, nullptr);
    char* t = type == XmSTRING ? MotifStringText(s) : nullptr;
    // Motif hands out a copy of the label string, so it is freed here even when the label shows a
    // picture.
    XmStringFree(s);
    std::string out;
    for (const char* c = t; c && *c; ++c)
        out += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    XtFree(t);
    return out;
}

bool shell_viewable(Widget shell)
{
    XWindowAttributes a;
    // The realized test comes first because an unrealized shell has no window to ask about.
    return XtIsRealized(shell) && XGetWindowAttributes(XtDisplay(shell), XtWindow(shell), &a) &&
           a.map_state == IsViewable;
}

}  // namespace

void WidgetMap::dump(Widget any, FILE* out)
{
    if (!any)
        return;
    Widget top = any;
    while (XtParent(top))
        top = XtParent(top);
    walk(top, nullptr, "", out);
    std::fflush(out);
}

void WidgetMap::walk(Widget w, Widget shell, const char* title, FILE* out)
{
    if (w->core.being_destroyed)
        return;
    std::string own_title;
    if (XtIsShell(w)) {
        // A shell that is not viewable ends the walk for its popups too.
        if (!shell_viewable(w))
            return;
        shell = w;
        own_title = title_of(w);
        // title points into own_title, which lives until the recursion below has returned.
        title = own_title.c_str();
    } else if (shell && XtIsManaged(w)) {
        // A gadget is placed inside its parent's window.
        Widget holder = XtIsWidget(w) ? w : XtParent(w);
        int x = 0, y = 0;
        Window child;
        Display* d = XtDisplay(shell);
        if (XtIsRealized(holder) && XTranslateCoordinates(d, XtWindow(holder), DefaultRootWindow(d),
                                                          0, 0, &x, &y, &child)) {
            const RectObjPart& r = reinterpret_cast<RectObj>(w)->rectangle;
            if (!XtIsWidget(w)) {
                // With the parent's window at 100,50 and the gadget at 8,4, the line says 108,54.
                x += r.x;
                y += r.y;
            }
            std::fprintf(out, "Widget=%d %d %u %u %s/%s %s\n", x, y, r.width, r.height,
                         XtName(shell), XtName(w), title);
            std::string text = text_of(w);
            if (!text.empty() && text != " ")
                std::fprintf(out, "Text=%s/%s %s\n", XtName(shell), XtName(w), text.c_str());
        }
    } else if (shell) {
        return;
    }
    if (XtIsComposite(w)) {
        CompositeWidget c = reinterpret_cast<CompositeWidget>(w);
        for (Cardinal i = 0; i < c->composite.num_children; ++i)
            walk(c->composite.children[i], shell, title, out);
    }
    // Only widgets carry popups; a gadget's record ends before them.
    if (!XtIsWidget(w))
        return;
    for (Cardinal i = 0; i < w->core.num_popups; ++i)
        walk(w->core.popup_list[i], shell, title, out);
}
