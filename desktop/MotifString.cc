/*
 * Converts between C strings and Motif compound strings, and issues toolkit warnings that name a
 * widget.
 */
#include "desktop/MotifString.h"

#include <string>

XmString CreateMotifString(const char* text)
{
    // A null text becomes an empty compound string, so callers get a valid string to set and free.
    return XmStringCreateLtoR(const_cast<char*>(text ? text : ""),
                              const_cast<char*>(XmSTRING_DEFAULT_CHARSET));
}

char* MotifStringText(XmString s)
{
    if (!s)
        return nullptr;
    // Separators come back as newlines through a one-entry parse table.
    XmString sep = XmStringSeparatorCreate();
    Arg args[3];
    XtSetArg(args[0], XmNincludeStatus, XmINSERT);
    XtSetArg(args[1], XmNsubstitute, sep);
    XtSetArg(args[2], XmNpattern, const_cast<char*>("\n"));
    XmParseMapping map = XmParseMappingCreate(args, 3);
    char* t = static_cast<char*>(
        XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, &map, 1, XmOUTPUT_ALL));
    // The mapping and the separator must outlive the unparse call, which reads them; the returned
    // text is separate storage.
    XmParseMappingFree(map);
    XmStringFree(sep);
    return t;
}

void SetMotifString(Widget w, const char* resource, const char* text)
{
    XmString s = CreateMotifString(text);
    XtVaSetValues(w, resource, s, nullptr);
    // Motif widgets copy a compound-string resource when it is set, so the local one is freed
    // here.
    XmStringFree(s);
}

void XmpWarning(Widget w, const char* text)
{
    // Built as a string, not a format: widget names come from resources.
    std::string msg = "(";
    // For a widget named "form" the message starts "(form) "; a null widget gives "() " and goes
    // to the default application context's warning handler.
    msg += w ? XtName(w) : "";
    msg += ") ";
    msg += text;
    if (w)
        XtAppWarning(XtWidgetToApplicationContext(w), msg.c_str());
    else
        XtWarning(msg.c_str());
}
