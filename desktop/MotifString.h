#ifndef DESKTOP_MOTIFSTRING_H
#define DESKTOP_MOTIFSTRING_H

#include <Xm/Xm.h>

// A compound string, left to right, broken into lines at newlines, in the
// default character set. The caller frees it with XmStringFree.
XmString CreateMotifString(const char* text);
// The text of a compound string, its separators as newlines, for the
// caller to free with XtFree; s stays the caller's. Null for null.
char* MotifStringText(XmString s);
// Sets text as the compound-string resource of w.
void SetMotifString(Widget w, const char* resource, const char* text);

// A toolkit warning "(name) text" naming the widget.
void XmpWarning(Widget w, const char* text);

#endif
