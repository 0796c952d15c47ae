#ifndef SNAPSHOT_TESTS_SNAPFIXTURE_H
#define SNAPSHOT_TESTS_SNAPFIXTURE_H

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Video.h"
#include "decode/XWindow.h"
#include "tests/harness/XvfbTest.h"
#include "ui/xd_XtWidget_c.h"

namespace snaptest {

// A picture as a video window holds it: an image of the display's depth
// whose rows are bytes_per_line apart, padding bytes set to a marker so
// that a copy that ignores the row length shows.
struct Shown {
    std::vector<unsigned char> data;
    XImage* image = nullptr;
    Shown(Display* d, int depth, int w, int h, int pad)
    {
        Visual* v = DefaultVisual(d, DefaultScreen(d));
        image =
            XCreateImage(d, v, depth, depth == 1 ? XYPixmap : ZPixmap, 0, nullptr, w, h, pad, 0);
        data.assign(size_t(image->bytes_per_line) * h, 0xEE);
        image->data = reinterpret_cast<char*>(data.data());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                XPutPixel(image, x, y, pixel(depth, x, y));
    }
    ~Shown()
    {
        image->data = nullptr;
        XDestroyImage(image);
    }
    static unsigned long pixel(int depth, int x, int y)
    {
        if (depth == 1)
            return (x * 3 + y) % 5 < 2;
        if (depth == 8)
            return (x * 7 + y * 13) & 0xff;
        return (uint32_t(x * 9) << 16 | uint32_t(y * 5) << 8 | uint32_t(x + y)) & 0xffffff;
    }
};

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
