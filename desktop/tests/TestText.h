/*
 * Turns compound strings, widget resources and files into plain strings, so that tests can compare
 * them with literals.
 */
#ifndef DESKTOP_TESTS_TESTTEXT_H
#define DESKTOP_TESTS_TESTTEXT_H

#include <Xm/Xm.h>

#include <fstream>
#include <sstream>
#include <string>

// Texts the tests compare: of compound strings, widgets and files.
namespace testtext {

// Separators become newlines.
inline std::string of(XmString s)
{
    // A null string, or one without a usable context, gives an empty result.
    std::string r;
    XmStringContext ctx;
    if (!s || !XmStringInitContext(&ctx, s))
        return r;
    char* text = nullptr;
    XmStringCharSet charset = nullptr;
    XmStringDirection dir;
    Boolean separator = False;
    while (XmStringGetNextSegment(ctx, &text, &charset, &dir, &separator)) {
        r += text ? text : "";
        if (separator)
            r += '\n';
        XtFree(text);
        XtFree(charset);
    }
    XmStringFreeContext(ctx);
    return r;
}

// A compound-string resource of w.
inline std::string of(Widget w, const char* resource = XmNlabelString)
{
    // Motif hands out a copy of a compound string resource, so it is freed after conversion.
    XmString s = nullptr;
    XtVaGetValues(w, resource, &s, nullptr);
    std::string r = of(s);
    XmStringFree(s);
    return r;
}

// A file that cannot be opened also reads as empty.
inline std::string file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace testtext

#endif
