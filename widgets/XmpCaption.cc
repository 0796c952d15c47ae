/*
 * Implements a manager widget that sets two children side by side in one row. preferred_size and
 * layout both ask parts which children count and then measure them afresh, so no size is kept
 * between calls. mgrgeom::Methods turns these two functions and the in_layout flag into the
 * resize, query, geometry-manager and change-managed methods that the class record hands to Xt.
 */
#include "widgets/XmpCaption.h"

#include <Xm/XmP.h>

#include <algorithm>

#include "widgets/ManagerGeometry.h"
#include "widgets/XmpCaptionP.h"

namespace {

using mgrgeom::Size;

// The immediate defaults are the values themselves cast to a pointer, not addresses: no margins
// and a gap of 6.
XtResource resources[] = {
    {const_cast<char*>(XmNmarginWidth), const_cast<char*>(XmCMarginWidth),
     const_cast<char*>(XmRHorizontalDimension), sizeof(Dimension),
     XtOffsetOf(XmpCaptionRec, caption.margin_width), const_cast<char*>(XmRImmediate),
     reinterpret_cast<XtPointer>(0)},
    {const_cast<char*>(XmNmarginHeight), const_cast<char*>(XmCMarginHeight),
     const_cast<char*>(XmRVerticalDimension), sizeof(Dimension),
     XtOffsetOf(XmpCaptionRec, caption.margin_height), const_cast<char*>(XmRImmediate),
     reinterpret_cast<XtPointer>(0)},
    {const_cast<char*>(XmNspacing), const_cast<char*>(XmCSpacing),
     const_cast<char*>(XmRHorizontalDimension), sizeof(Dimension),
     XtOffsetOf(XmpCaptionRec, caption.spacing), const_cast<char*>(XmRImmediate),
     reinterpret_cast<XtPointer>(6)},
};

// The caption and the content: the first two managed children.
void parts(Widget w, Widget* caption, Widget* content)
{
    CompositeWidget c = reinterpret_cast<CompositeWidget>(w);
    *caption = *content = nullptr;
    // Position in the child array decides the roles. Unmanaged children are passed over, so
    // unmanaging the first makes the second the caption, and a third managed child is neither
    // measured nor placed.
    for (Cardinal i = 0; i < c->composite.num_children; ++i) {
        Widget k = c->composite.children[i];
        if (!XtIsManaged(k))
            continue;
        if (!*caption)
            *caption = k;
        else if (!*content)
            *content = k;
    }
}

// Widths add up and the taller part sets the height. With no margins, spacing 6, a caption of
// 40x20 and a content of 100x30 the row asks for 146x30.
Size preferred_size(Widget w)
{
    XmpCaptionPart& cp = reinterpret_cast<XmpCaptionWidget>(w)->caption;
    Widget caption, content;
    parts(w, &caption, &content);
    Size a = caption ? mgrgeom::preferred(caption) : Size{0, 0};
    Size b = content ? mgrgeom::preferred(content) : Size{0, 0};
    // A lone child gets no gap, which would be empty space beside it.
    int gap = caption && content ? cp.spacing : 0;
    return {2 * cp.margin_width + a.width + gap + b.width,
            2 * cp.margin_height + std::max(a.height, b.height)};
}

void layout(Widget w)
{
    XmpCaptionPart& cp = reinterpret_cast<XmpCaptionWidget>(w)->caption;
    Widget caption, content;
    parts(w, &caption, &content);
    // The sum is done in int, so margins larger than the widget give a negative value, which the
    // clamp turns into 1; X has no windows of zero size.
    int inner_h = std::max(1, w->core.height - 2 * cp.margin_height);
    int x = cp.margin_width;
    int right = w->core.width - cp.margin_width;
    // The row's height belongs to both; the caption sits at its natural
    // height in the middle, so its text lines up with the content's.
    if (caption) {
        // In a row 30 high without margins, a caption 20 high lands at y = 5.
        Size a = mgrgeom::preferred(caption);
        int h = std::min(a.height, inner_h);
        mgrgeom::place(caption, x, cp.margin_height + (inner_h - h) / 2,
                       std::min(a.width, std::max(1, right - x)), h);
        // The step is the caption's wanted width even when it was cut to fit. The content then
        // starts past the right margin and gets the minimum width of 1.
        x += a.width + cp.spacing;
    }
    if (content)
        mgrgeom::place(content, x, cp.margin_height, std::max(1, right - x), inner_h);
}

Boolean& in_layout(Widget w)
{
    return reinterpret_cast<XmpCaptionWidget>(w)->caption.in_layout;
}

using Geometry = mgrgeom::Methods<preferred_size, layout, in_layout>;

}  // namespace

// XtInherit entries take over the manager class's method when Xt sets up the class. The expose
// method has to draw gadget children, because gadgets have no window of their own to receive
// exposures.
XmpCaptionClassRec xmpCaptionClassRec = {
    {
        /* superclass */ reinterpret_cast<WidgetClass>(&xmManagerClassRec),
        /* class_name */ const_cast<char*>("XmpCaption"),
        /* widget_size */ sizeof(XmpCaptionRec),
        /* class_initialize */ nullptr,
        /* class_part_initialize */ nullptr,
        /* class_inited */ False,
        /* initialize */ nullptr,
        /* initialize_hook */ nullptr,
        /* realize */ XtInheritRealize,
        /* actions */ nullptr,
        /* num_actions */ 0,
        /* resources */ resources,
        /* num_resources */ XtNumber(resources),
        /* xrm_class */ NULLQUARK,
        /* compress_motion */ True,
        /* compress_exposure */ XtExposeCompressMaximal,
        /* compress_enterleave */ True,
        /* visible_interest */ False,
        /* destroy */ nullptr,
        /* resize */ Geometry::resize,
        /* expose */ mgrgeom::redisplay_gadgets,
        /* set_values */ nullptr,
        /* set_values_hook */ nullptr,
        /* set_values_almost */ XtInheritSetValuesAlmost,
        /* get_values_hook */ nullptr,
        /* accept_focus */ nullptr,
        /* version */ XtVersion,
        /* callback_private */ nullptr,
        /* tm_table */ XtInheritTranslations,
        /* query_geometry */ Geometry::query_geometry,
        /* display_accelerator */ nullptr,
        /* extension */ nullptr,
    },
    {
        /* geometry_manager */ Geometry::geometry_manager,
        /* change_managed */ Geometry::change_managed,
        /* insert_child */ XtInheritInsertChild,
        /* delete_child */ XtInheritDeleteChild,
        /* extension */ nullptr,
    },
    {
        /* resources */ nullptr,
        /* num_resources */ 0,
        /* constraint_size */ sizeof(XmManagerConstraintRec),
        /* initialize */ nullptr,
        /* destroy */ nullptr,
        /* set_values */ nullptr,
        /* extension */ nullptr,
    },
    {
        /* translations */ XtInheritTranslations,
        /* syn_resources */ nullptr,
        /* num_syn_resources */ 0,
        /* syn_constraint_resources */ nullptr,
        /* num_syn_constraint_resources */ 0,
        /* parent_process */ XmInheritParentProcess,
        /* extension */ nullptr,
    },
    {
        /* extension */ nullptr,
    },
};

WidgetClass xmpCaptionWidgetClass = reinterpret_cast<WidgetClass>(&xmpCaptionClassRec);

// The widget comes back unmanaged, so the caller can add the caption and then the content before
// managing it.
Widget XmpCreateCaption(Widget parent, const char* name, ArgList args, Cardinal count)
{
    return XtCreateWidget(name, xmpCaptionWidgetClass, parent, args, count);
}
