#ifndef SNAPSHOT_TESTS_SNAPFIXTURE_H
#define SNAPSHOT_TESTS_SNAPFIXTURE_H

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/Video.h"
#include "decode/XWindow.h"
#include "tests/harness/XvfbTest.h"
#include "ui/xd_XtWidget_c.h"

namespace snaptest {

// An application object on the suite's server and a realized shell to
// build the snapshot dialogs under.
class SnapFixture : public harness::XvfbTest {
protected:
    void SetUp() override
    {
        XvfbTest::SetUp();
        args = {"lumenovid", "-display", server().display_name()};
        for (auto& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        argc = static_cast<int>(args.size());
        video.reset(new Video(argc, argv.data()));
        top = XtVaAppCreateShell("lumenovid", "LumenoVideo", applicationShellWidgetClass,
                                 video->display, XtNwidth, 100, XtNheight, 100, nullptr);
        XtRealizeWidget(top);
        parent._xd_rootwidget = top;
    }
    void TearDown() override
    {
        if (top)
            XtDestroyWidget(top);
        pump(20);
        // The colour state follows one display; the next test opens another.
        XWindow::release_display();
        video.reset();
    }
    // Serves the toolkit for about ms milliseconds.
    void pump(int ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            XSync(video->display, False);
            while (XtAppPending(video->app_context))
                XtAppProcessEvent(video->app_context, XtIMAll);
            struct timespec t = {0, 5 * 1000 * 1000};
            nanosleep(&t, nullptr);
        }
    }

    std::vector<std::string> args;
    std::vector<char*> argv;
    int argc = 0;
    std::unique_ptr<Video> video;
    Widget top = nullptr;
    xd_XtWidget_c parent;
};

}  // namespace snaptest

#endif
