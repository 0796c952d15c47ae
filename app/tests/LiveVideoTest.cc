// Live video between whole programs.

#include <gtest/gtest.h>
// After the test framework, whose names the X headers' macros would hit.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/LiveFixture.h"
#include "conf/tests/Conference.h"
#include "tests/harness/Process.h"

using conftest::Instance;

namespace {

using livetest::Participant;

class LiveVideo : public livetest::LiveFixture {};

TEST_F(LiveVideo, TwoParticipantsSeeEachOtherAndTheEndResumesThePreview)
{
    Participant& a = join();
    Participant& b = join();
    start();
    // Each gets a viewer for the other, with the other's camera in it.
    for (Participant* p : {&a, &b}) {
        Participant& other = p == &a ? b : a;
        std::string title = "Lumeno Video: " + name_of(other);
        ASSERT_TRUE(wait_windows(title, 1)) << title << "\n" << p->video->err();
        int n = frames_grow(*p, name_of(other), 0);
        EXPECT_GT(n, 0) << p->video->err();
        EXPECT_GT(frames_grow(*p, name_of(other), n), n);
        std::vector<unsigned long> first, second;
        Window w = windows_titled(title)[0];
        EXPECT_GT(colours_in(w, &first), 100u);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        colours_in(w, &second);
        EXPECT_NE(first, second) << "the remote picture does not move";
    }
    EXPECT_EQ("1", dump_value(a, "sending_video"));

    harness::Result r = a.ins->lumeno({"end"});
    ASSERT_EQ(0, r.exit_code) << r.out;
    for (Participant* p : {&a, &b}) {
        Participant& other = p == &a ? b : a;
        EXPECT_TRUE(wait_windows("Lumeno Video: " + name_of(other), 0));
        std::string sending;
        for (int i = 0; i < 40 && (sending = dump_value(*p, "sending_video")) != "0"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_EQ("0", sending);
        EXPECT_EQ("1", dump_value(*p, "previewing"));
    }
    // Without its manager a participant ends, with status 0.
    for (Participant* p : {&a, &b}) {
        p->ins->lumeno({"quit"});
        ASSERT_TRUE(p->video->wait_exit(15000)) << p->video->err();
        EXPECT_EQ(0, p->video->exit_code()) << p->video->err();
    }
}

TEST_F(LiveVideo, AThirdJoinsAndLeavesAndAReceiveOnlyOneSendsNothing)
{
    Participant& a = join();
    Participant& b = join({"-recvonly"});
    start();
    // The receive-only participant shows the other and sends nothing.
    // With no picture of its own it shows the other in its main window.
    EXPECT_GT(frames_grow(b, name_of(a), 0), 0) << b.video->err();
    EXPECT_TRUE(wait_windows("Lumeno Video 2.0.1: " + name_of(a), 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // Its window object accepts nothing and has no viewer.
    EXPECT_EQ(0, frames_of(a, name_of(b)));
    EXPECT_TRUE(windows_titled("Lumeno Video: " + name_of(b)).empty());
    EXPECT_EQ("0", dump_value(b, "sending_video"));

    Participant& c = join();
    harness::Result r = a.ins->lumeno({"add", c.ins->mgraddr});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_GT(frames_grow(a, name_of(c), 0), 0) << a.video->err();
    EXPECT_GT(frames_grow(b, name_of(c), 0), 0) << b.video->err();
    EXPECT_GT(frames_grow(c, name_of(a), 0), 0) << c.video->err();

    r = a.ins->lumeno({"remove", c.ins->key});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    for (Participant* p : {&a, &b}) {
        int n = 0;
        for (int i = 0; i < 40 && (n = frames_of(*p, name_of(c))) != -1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_EQ(-1, n) << "the window object of the one who left stays";
    }
    EXPECT_TRUE(wait_windows("Lumeno Video: " + name_of(c), 0));
    // The others carry on.
    int n = frames_of(b, name_of(a));
    EXPECT_GT(frames_grow(b, name_of(a), n), n);
}

// Start-up reports its steps in order; without a camera the board text.
TEST_F(LiveVideo, StartUpTextsAndTheReceiveOnlyBoardText)
{
    const char* steps[] = {"Initializing...\n", "Initializing....\n", "Initializing.....\n",
                           "Initializing......\n"};
    Participant& a = join({}, {"LUMENOVID_ECHO_STATUS=1"});
    ASSERT_TRUE(a.video->wait_for_stderr("status: Initializing......\n", 1, 10000))
        << a.video->err();
    size_t at = 0;
    for (const char* s : steps) {
        size_t next = a.video->err().find(std::string("status: ") + s, at);
        ASSERT_NE(std::string::npos, next) << s << a.video->err();
        at = next;
    }
    Participant& b = join({"-recvonly"}, {"LUMENOVID_ECHO_STATUS=1"});
    ASSERT_TRUE(b.video->wait_for_stderr("status: Grabix board not installed or in use", 1, 10000))
        << b.video->err();
    EXPECT_EQ(std::string::npos, b.video->err().find("Initializing......\n"));
}

// The close button of the window manager saves the settings and ends
// the program cleanly; the restart command names the installation.
TEST_F(LiveVideo, DeleteRequestSavesAndExitsAndRestartCommandIsInstalled)
{
    Participant& a = join({}, {"LUMENOHOME=/opt/lumeno"});
    std::string title = "Lumeno Video 2.0.1: " + name_of(a);
    ASSERT_TRUE(wait_windows(title, 1)) << a.video->err();
    Window shell = windows_titled(title)[0];
    char** argv = nullptr;
    int argc = 0;
    ASSERT_TRUE(XGetCommand(display, shell, &argv, &argc));
    ASSERT_GE(argc, 1);
    EXPECT_STREQ("/opt/lumeno/bin/lumenovid", argv[0]);
    for (int i = 0; i < argc; ++i)
        EXPECT_STRNE("-confmgr", argv[i]);
    XFreeStringList(argv);

    delete_request(shell);
    ASSERT_TRUE(a.video->wait_exit(15000)) << a.video->err();
    EXPECT_EQ(0, a.video->exit_code()) << a.video->err();
    EXPECT_EQ(0, access((a.ins->home->path() + "/.lumeno-defaults").c_str(), F_OK));
}

// With no manager to be had the client retries, then a blocking alert
// ends the program with status 1 once it is answered.
TEST_F(LiveVideo, NoManagerEndsWithTheAlertAndStatusOne)
{
    auto p = std::make_unique<Participant>();
    p->ins = std::make_unique<Instance>(6);
    // The program adds its own directory to PATH: a copy in a directory
    // without the manager leaves none to be found.
    std::string dir = p->ins->home->path() + "/alone";
    ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
    std::filesystem::copy_file(harness::bin_dir() + "/lumenovid", dir + "/lumenovid");
    std::vector<std::string> env = env_of(*p, {"PATH=/usr/bin:/bin"});
    p->video =
        std::make_unique<harness::Process>(std::vector<std::string>{dir + "/lumenovid"}, env);
    auto started = std::chrono::steady_clock::now();
    // The alert is the window of the program's title that is not its main one.
    std::vector<Window> alert;
    for (int i = 0; i < 150 && alert.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (Window w : windows_titled("Lumeno Video 2.0.1")) {
            XClassHint hint = {};
            if (XGetClassHint(display, w, &hint)) {
                if (std::string(hint.res_name) != "lumenovid")
                    alert.push_back(w);
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
    }
    ASSERT_FALSE(alert.empty()) << p->video->err();
    double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GT(waited, 12.0);
    EXPECT_TRUE(p->video->running());
    // The message box draws its one button as a gadget, centred under the
    // text, about two thirds down.
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, alert[0], &a));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    harness::Result r = harness::run(
        {"/usr/bin/xdotool", "mousemove", "--window", std::to_string(alert[0]),
         std::to_string(a.width / 2), std::to_string(a.height * 69 / 100), "click", "1"},
        {"DISPLAY=" + xdisplay()}, 10000);
    ASSERT_TRUE(p->video->wait_exit(10000)) << r.err << p->video->err();
    EXPECT_EQ(1, p->video->exit_code());
    people.push_back(std::move(p));
}

}  // namespace
