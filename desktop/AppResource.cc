/*
 * Looks up one per-application setting by joining the application's name and class to the caller's
 * and querying the display's resource database.
 */
#include "desktop/AppResource.h"

#include <X11/Xresource.h>

std::string app_resource(Widget w, const char* name, const char* cls, const char* fallback)
{
    String app = nullptr, app_class = nullptr;
    XtGetApplicationNameAndClass(XtDisplayOfObject(w), &app, &app_class);
    std::string full = std::string(app ? app : "") + "." + name;
    std::string full_class = std::string(app_class ? app_class : "") + "." + cls;
    char* type = nullptr;
    XrmValue value = {0, nullptr};
    // The value points into the database's own storage, so it is copied here and not freed.
    if (XrmGetResource(XtDatabase(XtDisplayOfObject(w)), full.c_str(), full_class.c_str(), &type,
                       &value) &&
        value.addr)
        return std::string(value.addr);
    return fallback ? fallback : "";
}
