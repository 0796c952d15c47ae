#ifndef DESKTOP_APPRESOURCE_H
#define DESKTOP_APPRESOURCE_H

#include <X11/Intrinsic.h>

#include <string>

// A setting of the application from the resource database of w's display
// ("<app>.<name>", class "<AppClass>.<Class>"), or fallback when unset.
std::string app_resource(Widget w, const char* name, const char* cls, const char* fallback);

#endif
