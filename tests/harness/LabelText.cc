#include "tests/harness/LabelText.h"

#include <Xm/Xm.h>

namespace harness {

std::string label_text(Widget w)
{
    XmString s = nullptr;
    XtVaGetValues(w, XmNlabelString, &s, nullptr);
    if (!s)
        return "";
    char* t = static_cast<char*>(
        XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    // The resource is handed out as a copy.
    XmStringFree(s);
    std::string out = t ? t : "";
    XtFree(t);
    return out;
}

}  // namespace harness
