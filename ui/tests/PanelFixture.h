#ifndef UI_TESTS_PANELFIXTURE_H
#define UI_TESTS_PANELFIXTURE_H

#include <gtest/gtest.h>

#include <Xm/Xm.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/Properties.h"
#include "app/Video.h"
#include "conf/ConfUser.h"
#include "decode/XWindow.h"
#include "tests/harness/LabelText.h"
#include "tests/harness/OfflineClient.h"
#include "tests/harness/ScratchHome.h"
#include "tests/harness/XvfbTest.h"
#include "ui/xd_XtWidget_c.h"

namespace panels_test {

// An application object on the suite's server with a scratch home, the
// colour state of that display, and a realized shell to build under. No
// main window and no video windows exist.
class PanelTest : public harness::XvfbTest {
protected:
    void SetUp() override
    {
        XvfbTest::SetUp();
        setenv("LUMENOVID_PASSWD", home.passwd_file().c_str(), 1);
        args = {"lumenovid", "-display", server().display_name()};
        for (auto& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int argc = static_cast<int>(args.size());
        video = new Video(argc, argv.data());
        XWindow::initialize(video->display);
        Widget shell = XtVaAppCreateShell("lumenovid", "LumenoVideo", applicationShellWidgetClass,
                                          video->display, XmNwidth, 100, XmNheight, 100,
                                          XmNmappedWhenManaged, False, nullptr);
        XtRealizeWidget(shell);
        parent._xd_rootwidget = shell;
    }
    void TearDown() override
    {
        drop_objects();
        parent.xd_destroy();
        delete video->properties;
        video->properties = nullptr;
        video->conf_client = nullptr;
        delete client;
        XWindow::release_display();
        delete video;
        unsetenv("LUMENOVID_PASSWD");
    }
    // The panels a test made, gone before the application object.
    virtual void drop_objects() {}

    std::string defaults_path() const { return home.path() + "/.lumeno-defaults"; }
    void write_defaults(const std::string& text) { std::ofstream(defaults_path()) << text; }
    std::string read_defaults() const
    {
        std::ifstream in(defaults_path());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A conference in progress whose codes are recorded.
    harness::OfflineClient* in_conference()
    {
        client = new harness::OfflineClient("ann@alpha", "Ann");
        client->c_me->u_status = U_CONFER;
        video->conf_client = client;
        return client;
    }

    harness::ScratchHome home;
    std::vector<std::string> args;
    std::vector<char*> argv;
    Video* video = nullptr;
    harness::OfflineClient* client = nullptr;
    xd_XtWidget_c parent;
};

// What a user's press does: the toggle changes and its callbacks run.
void press_toggle(Widget w, bool set);
void move_slider(Widget w, int value);
void activate(Widget button);
using harness::label_text;
int slider_value(Widget w);
int slider_maximum(Widget w);

}  // namespace panels_test

#endif
