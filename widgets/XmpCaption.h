#ifndef WIDGETS_XMPCAPTION_H
#define WIDGETS_XMPCAPTION_H

#include <Xm/Xm.h>

// A captioned row: its first managed child, the caption, keeps its own
// width at the left; the second fills the rest of the row. XmNspacing
// lies between them, XmNmarginWidth and XmNmarginHeight around both.

extern WidgetClass xmpCaptionWidgetClass;

typedef struct _XmpCaptionClassRec* XmpCaptionWidgetClass;
typedef struct _XmpCaptionRec* XmpCaptionWidget;

Widget XmpCreateCaption(Widget parent, const char* name, ArgList args, Cardinal count);

#endif
