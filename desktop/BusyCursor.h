#ifndef DESKTOP_BUSYCURSOR_H
#define DESKTOP_BUSYCURSOR_H

#include <X11/Intrinsic.h>

// A busy cursor over a whole shell: an input-only cover window that shows
// the cursor and swallows pointer (and, under pointer focus, key) input
// while the application works. Misuse is reported with toolkit warnings.

// Registers w; cursor 0 means the display's shared watch cursor.
void XmpCreateBusyCursor(Widget w, Cursor cursor);
void XmpChangeBusyCursor(Widget w, Cursor cursor);
void XmpSetBusyCursor(Widget w);
void XmpResetBusyCursor(Widget w);
void XmpDestroyBusyCursor(Widget w);

// For tests: whether w's cover is up, and how many widgets share the
// display's watch cursor.
bool XmpBusyCursorIsSet(Widget w);
int XmpSharedBusyCursorUsers(Display* display);

#endif
