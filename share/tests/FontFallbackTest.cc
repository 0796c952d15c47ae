// The window layouts on a server with the 75 dpi Helvetica fonts that the
// set-up installs, and on one whose font path holds only the server's
// built-in fonts: every window is built either way, without a toolkit
// warning.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <Xm/Xm.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

#include "tests/harness/XtApp.h"
#include "tests/harness/Xvfb.h"
#include "ui/controlsWin_c.h"
#include "ui/fileSaveWin_c.h"
#include "ui/hqSnapWin_c.h"
#include "ui/preferencesWin_c.h"
#include "ui/previewWin_c.h"
#include "ui/printWin_c.h"
#include "ui/remoteWin_c.h"
#include "ui/snapWin_c.h"

namespace {

const char* const kFonts[] = {
    "-adobe-helvetica-bold-r-normal--12-120-75-75-p-70-iso8859-1",
    "-adobe-helvetica-medium-r-normal--12-120-75-75-p-67-iso8859-1",
};

struct FontCase {
    const char* name;
    const char* font_path;  // "" keeps the server's default
    bool helvetica;         // whether the server has the layouts' fonts
};

void PrintTo(const FontCase& c, std::ostream* os)
{
    *os << c.name;
}

class Fonts : public ::testing::TestWithParam<FontCase> {};

int font_count(Display* d, const char* pattern)
{
    int n = 0;
    char** names = XListFonts(d, pattern, 4, &n);
    if (names)
        XFreeFontNames(names);
    return n;
}

// Builds every generated window and maps it, so that each widget
// computes its geometry from the font it got.
// A picture of window w for a person to look at, in the build tree.
void keep_picture(harness::XtApp& x, Widget w, const char* server, const char* name = nullptr)
{
    if (access("/usr/bin/xwd", X_OK) != 0)
        return;
    std::string dir = std::string(LUMENOVID_BUILD_DIR) + "/test-output/fonts";
    std::string file = dir + "/" + server + "-" + (name ? name : XtName(w)) + ".png";
    std::string cmd = "mkdir -p '" + dir + "' && xwd -silent -id " + std::to_string(XtWindow(w)) +
                      " | xwdtopnm 2>/dev/null | pnmtopng >'" + file + "' 2>/dev/null";
    EXPECT_EQ(0, x.run_tool({"/bin/sh", "-c", cmd})) << file;
}

template <class W>
void build(Widget parent, harness::XtApp& x, const char* server)
{
    W w;
    w.create(parent);
    XtManageChild(w.xd_childwidget());
    XtPopup(w.widget(), XtGrabNone);
    x.pump(20);
    Dimension width = 0, height = 0;
    XtVaGetValues(w.widget(), XmNwidth, &width, XmNheight, &height, nullptr);
    EXPECT_GT(width, 10) << XtName(w.widget());
    EXPECT_GT(height, 10) << XtName(w.widget());
    keep_picture(x, w.widget(), server);
    XtDestroyWidget(w.widget());
    x.pump(5);
}

// Reports on standard error what went wrong; the exit status says
// whether anything did.
int build_every_window(const FontCase& c)
{
    harness::XvfbOptions o;
    o.font_path = c.font_path;
    harness::Xvfb server(o);
    if (!server.ok()) {
        std::fprintf(stderr, "no server: %s\n", server.error().c_str());
        return 2;
    }
    auto x = std::make_unique<harness::XtApp>(server.display_name());
    if (!x->ok())
        return 2;
    for (const char* f : kFonts)
        EXPECT_EQ(font_count(x->display, f) > 0, c.helvetica) << f;
    // The toolkit's own default font is always there.
    EXPECT_GT(font_count(x->display, "fixed"), 0);

    char a0[] = "lumenovid";
    char* argv[] = {a0, nullptr};
    previewWin_c main;
    main.create(x->display, "LumenoVideo", 1, argv);
    XtRealizeWidget(main.widget());
    x->pump(20);
    keep_picture(*x, main.widget(), c.name, "previewWin");
    Widget top = main.widget();
    build<controlsWin_c>(top, *x, c.name);
    build<preferencesWin_c>(top, *x, c.name);
    build<remoteWin_c>(top, *x, c.name);
    build<hqSnapWin_c>(top, *x, c.name);
    build<snapWin_c>(top, *x, c.name);
    build<printWin_c>(top, *x, c.name);
    build<fileSaveWin_c>(top, *x, c.name);
    for (const std::string& w : x->warnings)
        ADD_FAILURE() << "toolkit warning: " << w;
    XtDestroyWidget(top);
    x->pump(10);
    return ::testing::Test::HasFailure() ? 1 : 0;
}

TEST_P(Fonts, EveryWindowBuildsWithoutWarnings)
{
    // In a child of its own: the toolkit keeps fonts per process, and the
    // program never meets a second display.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(build_every_window(GetParam())), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, Fonts,
                         ::testing::Values(FontCase{"Installed75dpi", "", true},
                                           FontCase{"BuiltInsOnly", "built-ins", false}),
                         [](const ::testing::TestParamInfo<FontCase>& i) { return i.param.name; });

}  // namespace
