/*
 * Lays out the private class and instance records of the caption widget. Superclass parts come
 * first, in order of descent, because Xt reaches them by casting the record pointer; fields of
 * this widget belong in the last part.
 */
#ifndef WIDGETS_XMPCAPTIONP_H
#define WIDGETS_XMPCAPTIONP_H

#include <Xm/ManagerP.h>

#include "widgets/XmpCaption.h"

typedef struct {
    XtPointer extension;
} XmpCaptionClassPart;

typedef struct _XmpCaptionClassRec {
    CoreClassPart core_class;
    CompositeClassPart composite_class;
    ConstraintClassPart constraint_class;
    XmManagerClassPart manager_class;
    XmpCaptionClassPart caption_class;
} XmpCaptionClassRec;

extern XmpCaptionClassRec xmpCaptionClassRec;

typedef struct {
    Dimension margin_width;
    Dimension margin_height;
    Dimension spacing;
    Boolean in_layout;  // children placed now: their requests wait
} XmpCaptionPart;

typedef struct _XmpCaptionRec {
    CorePart core;
    CompositePart composite;
    ConstraintPart constraint;
    XmManagerPart manager;
    XmpCaptionPart caption;
} XmpCaptionRec;

#endif
