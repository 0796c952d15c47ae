// The pictures of the documentation: a three-way call under a real
// window manager, the whole screen and every window with its title bar,
// each participant's audio program with its window among them.
// scripts/screenshots runs it with LUMENOVID_SHOTS naming the folder;
// it is not one of the tests. The whole screen goes to call.png, each
// window to windows/.

#include <gtest/gtest.h>
// After the test framework, whose names the X headers' macros would hit.
#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/LiveFixture.h"
#include "tests/harness/Process.h"

using livetest::Participant;
using livetest::pause_ms;
using livetest::Place;

namespace {

const int kRow = 440;     // each participant's windows in a row of their own
const int kAudioY = 230;  // the audio window's in the row, below the manager's

class Shots : public livetest::LiveFixture {
protected:
    static void SetUpTestSuite() { SetUpManagedScreen(1520, 3 * kRow, true); }
    void TearDown() override
    {
        for (auto* list : {&manager_windows, &audio})
            for (auto& w : *list)
                w->signal(SIGTERM);
        manager_windows.clear();
        audio.clear();
        LiveFixture::TearDown();
    }

    // A PNG of the root window, or of one window with its frame.
    void shoot(const std::string& name, Window w = 0)
    {
        std::string dir = std::getenv("LUMENOVID_SHOTS");
        // The window manager's frame, with the title bar: the ancestor
        // that is the root's child.
        for (Window root, parent, *kids = nullptr; w;) {
            unsigned n = 0;
            if (!XQueryTree(display, w, &root, &parent, &kids, &n))
                break;
            if (kids)
                XFree(kids);
            if (parent == root)
                break;
            w = parent;
        }
        std::string what = w ? "-id " + std::to_string(w) : "-root";
        if (w) {
            XRaiseWindow(display, w);
            XSync(display, False);
            pause_ms(600);
        }
        harness::Result r = harness::run(
            {"/bin/sh", "-c",
             "xwd -silent " + what + " | xwdtopnm 2>/dev/null | pnmtopng -compression 9 > '" + dir +
                 "/" + name + ".png'"},
            {"DISPLAY=" + xdisplay()}, 20000);
        EXPECT_EQ(0, r.exit_code) << name << ": " << r.err;
    }
    Window one(Participant& p, const std::string& title)
    {
        for (int i = 0; i < 100; ++i) {
            std::vector<Window> w = own_windows(p, title);
            if (w.size() == 1)
                return w[0];
            pause_ms(200);
        }
        ADD_FAILURE() << "no window " << title;
        return 0;
    }

    // Until each audio program's window says the other two are talking.
    bool all_talking()
    {
        for (int tries = 0; tries < 50; ++tries) {
            bool all = true;
            for (auto& a : audio) {
                a->signal(SIGUSR2);
                int n = ++audio_dumps[a.get()];
                if (!a->wait_for_stderr("AudioApp::dump_end\n", n, 5000))
                    return false;
                const std::string& e = a->err();
                size_t from = e.rfind("AudioWindow::message=");
                size_t talking = 0;
                for (size_t at = e.find("  talking  ", from); at != std::string::npos;
                     at = e.find("  talking  ", at + 1))
                    ++talking;
                all = all && talking == 2;
            }
            if (all)
                return true;
            pause_ms(200);
        }
        return false;
    }

    std::vector<std::unique_ptr<harness::Process>> manager_windows, audio;
    std::map<harness::Process*, int> audio_dumps;
};

TEST_F(Shots, AThreeWayCall)
{
    ASSERT_NE(nullptr, std::getenv("LUMENOVID_SHOTS"));
    std::vector<Participant*> p;
    for (int i = 0; i < 3; ++i) {
        std::string y = std::to_string(i * kRow);
        p.push_back(&join({"-xrm", "LumenoVideo.y: " + y, "-xrm", "LumenoVideo*remoteWin.y: " + y},
                          {"LUMENOVID_DUMP_WIDGETS=1"}));
    }
    // Each one's audio program on a tone of its own, its window below the
    // manager's.
    for (int i = 0; i < 3; ++i) {
        audio.push_back(std::make_unique<harness::Process>(
            std::vector<std::string>{harness::bin_dir() + "/lumenoaud", "-source",
                                     "tone:" + std::to_string(440 + 220 * i), "-sink", "none",
                                     "-geometry", "+1030+" + std::to_string(i * kRow + kAudioY),
                                     "-title", "Lumeno Audio: " + name_of(*p[i])},
            p[i]->env));
        ASSERT_TRUE(
            p[i]->ins->mgr->wait_for_stderr("application Lumeno Audio registered", 1, 15000))
            << audio.back()->err();
    }
    start();
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> env = p[i]->ins->env();
        env.push_back("DISPLAY=" + xdisplay());
        manager_windows.push_back(std::make_unique<harness::Process>(
            std::vector<std::string>{harness::bin_dir() + "/lumeno", "-geometry",
                                     "+1030+" + std::to_string(i * kRow)},
            env));
    }
    Participant &a = *p[0], &b = *p[1], &c = *p[2];
    const std::string of = "Lumeno Video: ";
    for (Participant* x : p)
        for (Participant* y : p)
            if (x != y) {
                ASSERT_NE(0UL, one(*x, of + name_of(*y))) << x->video->err();
            }
    pause_ms(4000);
    EXPECT_TRUE(all_talking());
    shoot("call");

    shoot("windows/main-window", one(a, "Lumeno Video 2.0.1: " + name_of(a)));
    shoot("windows/participant-window", one(a, of + name_of(b)));
    ASSERT_TRUE(press(a, "remoteSnapButton", of + name_of(b)));
    shoot("windows/snapshot", one(a, of + "Snap of " + name_of(b)));
    ASSERT_TRUE(press(a, "hqSnapButton"));
    const std::string hq = of + "High quality snap of " + name_of(a);
    shoot("windows/high-quality-still", one(a, hq));
    ASSERT_TRUE(press(a, "hqSendButton", hq));
    shoot("windows/received-still", one(c, of + "High quality snap from " + name_of(a)));
    ASSERT_TRUE(press(a, "videoMenu") && press(a, "controlsButton"));
    shoot("windows/controls", one(a, of + "Controls"));
    ASSERT_TRUE(press(a, "videoMenu") && press(a, "preferencesButton"));
    shoot("windows/preferences", one(a, of + "Performance settings"));
    for (Window w : windows_titled("Lumeno"))
        if (frame_of(w).y < kRow && frame_of(w).x >= 1000) {
            shoot("windows/manager-window", w);
            break;
        }
    std::vector<Window> mine = windows_titled("Lumeno Audio: " + name_of(a));
    ASSERT_EQ(1u, mine.size());
    shoot("windows/audio", mine[0]);
}

}  // namespace
