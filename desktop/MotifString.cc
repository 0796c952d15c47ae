#include "desktop/MotifString.h"

#include <string>

XmString CreateMotifString(const char* text)
{
    return XmStringCreateLtoR(const_cast<char*>(text ? text : ""),
                              const_cast<char*>(XmSTRING_DEFAULT_CHARSET));
}

void SetMotifString(Widget w, const char* resource, const char* text)
{
    XmString s = CreateMotifString(text);
    XtVaSetValues(w, resource, s, nullptr);
    XmStringFree(s);
}

void XmpWarning(Widget w, const char* text)
{
    // Built as a string, not a format: widget names come from resources.
    std::string msg = "(";
    msg += w ? XtName(w) : "";
    msg += ") ";
    msg += text;
    if (w)
        XtAppWarning(XtWidgetToApplicationContext(w), msg.c_str());
    else
        XtWarning(msg.c_str());
}
