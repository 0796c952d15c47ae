// The hostile peer against two real video programs with synthetic
// cameras, each with its own manager, on one private X server. What the
// honest ones show is read off the screen and out of their state dumps;
// their memory and descriptors from /proc.

#include <gtest/gtest.h>
// After the test framework, whose names the X headers' macros would hit.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "conf/tests/Conference.h"
#include "conf/tests/Services.h"
#include "tests/harness/Process.h"
#include "tests/harness/XWindows.h"
#include "tests/harness/Xvfb.h"
#include "tools/hostile/tests/ProcFigures.h"

using conftest::Instance;
using procfig::open_fds;
using procfig::rss_kb;
using Clock = std::chrono::steady_clock;

namespace {

long ms_since(Clock::time_point t)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A window's picture as read back: its pixels, and the share of them in
// the forged colour.
struct Shot {
    std::vector<unsigned long> pixels;
    double forged = 0;
};

// What one honest participant was seen to show of the other.
struct Watch {
    int frames = -1;
    Clock::time_point grew;
    long longest_gap = 0;
    Shot last;
    Clock::time_point changed;
    long longest_still = 0;  // the picture read back unchanged
    int shots = 0;
    double most_forged = 0;
};

class HostileLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        REGISTRY_REQUIRED();
        harness::XvfbOptions o;
        o.width = 1600;
        o.height = 1200;
        xvfb = std::make_unique<harness::Xvfb>(o);
        ASSERT_TRUE(xvfb->ok()) << xvfb->error();
        display = XOpenDisplay(xvfb->display_name().c_str());
        ASSERT_NE(nullptr, display);
        // Every window drawn off screen: the hostile peer's viewer, which
        // grows with whatever size it claims, may lie over an honest one,
        // and a window read back must give its own picture.
        // A hostile peer's viewer may go while it is read.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        int ev = 0, er = 0;
        ASSERT_TRUE(XCompositeQueryExtension(display, &ev, &er));
        XCompositeRedirectSubwindows(display, DefaultRootWindow(display),
                                     CompositeRedirectAutomatic);
        XSync(display, False);
    }
    void TearDown() override
    {
        for (auto& in : ins)
            if (in->peer && in->peer->running())
                in->peer->signal(SIGTERM);
        ins.clear();
        if (display)
            XCloseDisplay(display);
    }

    std::vector<std::string> env_of(const Instance& in)
    {
        std::vector<std::string> e = in.env();
        e.push_back("DISPLAY=" + xvfb->display_name());
        e.push_back("VGRBDEV=synthetic");
        // A small quarantine keeps the sanitizer's own retention out of
        // the resident size that the test watches.
        e.push_back("ASAN_OPTIONS=quarantine_size_mb=4:detect_leaks=1");
        return e;
    }

    // A registered video program for in, its windows in a row of their own.
    void start_video(Instance& in, int row)
    {
        std::string y = std::to_string(row * 400);
        in.peer = std::make_unique<harness::Process>(
            std::vector<std::string>{harness::bin_dir() + "/lumenovid", "-xrm",
                                     "LumenoVideo.y: " + y, "-xrm",
                                     "LumenoVideo*remoteWin.y: " + y},
            env_of(in));
        bool registered = false;
        for (int i = 0; i < 100 && !registered; ++i) {
            harness::Result r = in.lumeno({"list"});
            registered = r.out.find("application Lumeno Video") != std::string::npos;
            if (!registered)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ASSERT_TRUE(registered) << in.peer->err();
        ASSERT_TRUE(in.peer->wait_catches(SIGUSR2, 10000));
    }

    Instance& honest(int i) { return *ins[static_cast<size_t>(i + 1)]; }
    Instance& other(int i) { return *ins[static_cast<size_t>(2 - i)]; }

    // The frame count in in's state dump for the window object of the
    // user key; -1 when there is none, -2 when no dump came.
    int frames_of(Instance& in, int& dumps, const std::string& key)
    {
        in.peer->signal(SIGUSR2);
        ++dumps;
        const std::string mark = "Video::bytes_received=";
        if (!in.peer->wait_for_stderr(mark, dumps, 5000))
            return -2;
        const std::string& e = in.peer->err();
        size_t from = 0;
        for (int i = 0; i < dumps; ++i)
            from = e.find(mark, from) + 1;
        std::string field = " user=" + key + " frames=";
        size_t at = e.find(field, from);
        size_t end = e.find(mark, from);
        if (at == std::string::npos || (end != std::string::npos && at > end))
            return -1;
        return std::atoi(e.c_str() + at + field.size());
    }

    // The viewable top-level window titled title, or 0.
    std::vector<Window> titled(const std::string& title)
    {
        return harness::windows_titled(display, DefaultRootWindow(display), title);
    }
    Window wait_titled(const std::string& title, int timeout_ms = 15000)
    {
        for (int t = 0; t < timeout_ms; t += 200) {
            std::vector<Window> found = titled(title);
            if (!found.empty())
                return found[0];
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return 0;
    }

    // The part of w on the screen, every other pixel.
    Shot shoot(Window w)
    {
        Shot s;
        XWindowAttributes a;
        int rx = 0, ry = 0;
        Window child;
        if (!XGetWindowAttributes(display, w, &a) ||
            !XTranslateCoordinates(display, w, a.root, 0, 0, &rx, &ry, &child))
            return s;
        int x0 = std::max(0, -rx), y0 = std::max(0, -ry);
        int x1 = std::min(a.width, DisplayWidth(display, 0) - rx);
        int y1 = std::min(a.height, DisplayHeight(display, 0) - ry);
        if (x1 <= x0 || y1 <= y0)
            return s;
        XImage* img = XGetImage(display, w, x0, y0, static_cast<unsigned>(x1 - x0),
                                static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
        if (!img)
            return s;
        size_t green = 0;
        for (int y = 0; y < y1 - y0; y += 2)
            for (int x = 0; x < x1 - x0; x += 2) {
                unsigned long px = XGetPixel(img, x, y);
                s.pixels.push_back(px);
                // The forged picture's colour: red and blue low, green high.
                unsigned r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
                if (g > 180 && r < 80 && b < 80)
                    ++green;
            }
        XDestroyImage(img);
        if (!s.pixels.empty())
            s.forged = static_cast<double>(green) / static_cast<double>(s.pixels.size());
        return s;
    }

    // One look at what honest i shows of the other.
    void look(int i, Window viewer)
    {
        Watch& w = watch[i];
        int n = frames_of(honest(i), dumps[i], other(i).key);
        if (n > w.frames) {
            if (w.frames >= 0)
                w.longest_gap = std::max(w.longest_gap, ms_since(w.grew));
            w.frames = n;
            w.grew = Clock::now();
        }
        Shot s = shoot(viewer);
        if (w.shots++ == 0 || s.pixels != w.last.pixels)
            w.changed = Clock::now();
        w.longest_still = std::max(w.longest_still, ms_since(w.changed));
        w.most_forged = std::max(w.most_forged, s.forged);
        w.last = std::move(s);
    }

    // The hostile peer's own viewers, where its forgery, sent from its
    // own address, is rightly shown as its picture: proof that a forgery
    // shown would be seen.
    void look_at_hostile()
    {
        for (Window w : titled("Lumeno Video: " + ins[0]->login)) {
            double& most = forgery_shown[w];
            most = std::max(most, shoot(w).forged);
            // A status line may widen the window round the picture: its
            // canvas is looked at on its own too.
            Window root, parent, *kids = nullptr;
            unsigned n = 0;
            if (!XQueryTree(display, w, &root, &parent, &kids, &n))
                continue;
            std::vector<Window> inside(kids, kids + n);
            if (kids)
                XFree(kids);
            for (size_t k = 0; k < inside.size() && k < 64; ++k) {
                XWindowAttributes a;
                if (!XGetWindowAttributes(display, inside[k], &a) || a.map_state != IsViewable)
                    continue;
                if (a.width >= 64 && a.height >= 48)
                    most = std::max(most, shoot(inside[k]).forged);
                if (XQueryTree(display, inside[k], &root, &parent, &kids, &n)) {
                    inside.insert(inside.end(), kids, kids + n);
                    if (kids)
                        XFree(kids);
                }
            }
        }
    }

    // Looks at both until the hostile peer says until (if any; or 30 s pass),
    // then for linger_ms more; the longest gaps in that time, the one
    // still running at the end included.
    struct Phase {
        long gap[2] = {};
        long still[2] = {};
        int frames[2] = {};
    };
    Phase watch_until(const std::string& until, int linger_ms)
    {
        Phase ph;
        for (int i = 0; i < 2; ++i)
            watch[i].longest_gap = watch[i].longest_still = 0;
        auto begun = Clock::now();
        for (int n = 0; !until.empty() && !ins[0]->peer->wait_for_stderr(until, 1, 20) &&
                        ms_since(begun) < 30000;
             ++n) {
            for (int i = 0; i < 2; ++i)
                look(i, viewer[i]);
            if (n % 4 == 0)
                look_at_hostile();
            // The programs under test need the processors more.
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            if (!honest(0).peer->running() || !honest(1).peer->running())
                break;
        }
        // Once the flood is over only the forgery comes, ungarbled: the
        // hostile peer's viewer is looked at then too.
        for (auto end = Clock::now() + std::chrono::milliseconds(linger_ms); Clock::now() < end;) {
            for (int i = 0; i < 2; ++i)
                look(i, viewer[i]);
            look_at_hostile();
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        for (int i = 0; i < 2; ++i) {
            ph.gap[i] = std::max(watch[i].longest_gap, ms_since(watch[i].grew));
            ph.still[i] = std::max(watch[i].longest_still, ms_since(watch[i].changed));
            ph.frames[i] = watch[i].frames;
        }
        return ph;
    }

    // Managers for the hostile peer (ins[0]) and two honest participants,
    // the video programs registered with theirs, then the hostile peer.
    // Logins follow the slots, and of two participants the one with the
    // greater login makes their stream connection.
    void start_all(int hostile_slot, const std::vector<std::string>& hostile_args)
    {
        for (int i = 0; i < 3; ++i) {
            int slot = i == 0 ? hostile_slot : i - (i <= hostile_slot ? 1 : 0);
            ins.push_back(std::make_unique<Instance>(slot));
            ASSERT_TRUE(ins.back()->start_manager()) << ins.back()->mgr->err();
        }
        for (int i = 0; i < 2; ++i)
            ASSERT_NO_FATAL_FAILURE(start_video(honest(i), i));
        std::vector<std::string> argv = {harness::bin_dir() + "/hostile_peer"};
        argv.insert(argv.end(), hostile_args.begin(), hostile_args.end());
        ins[0]->peer = std::make_unique<harness::Process>(argv, env_of(*ins[0]));
        ASSERT_TRUE(ins[0]->peer_says("REGISTERED", 25000)) << ins[0]->peer->err();
    }
    void lumeno(Instance& from, const std::vector<std::string>& args)
    {
        harness::Result r = from.lumeno(args);
        ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    }

    // Once both show each other: their viewers, and the figures the
    // attack must leave flat.
    void see_each_other()
    {
        for (int i = 0; i < 2; ++i) {
            std::string title = "Lumeno Video: " + other(i).login;
            viewer[i] = wait_titled(title);
            ASSERT_NE(0u, viewer[i]) << title << "\n" << honest(i).peer->err();
        }
        for (int t = 0; t < 100 && (watch[0].frames <= 0 || watch[1].frames <= 0); ++t)
            for (int i = 0; i < 2; ++i)
                look(i, viewer[i]);
        for (int i = 0; i < 2; ++i) {
            ASSERT_GT(watch[i].frames, 0) << honest(i).peer->err();
            rss0[i] = rss_kb(honest(i).peer->pid());
            fds0[i] = open_fds(honest(i).peer->pid());
            frames0[i] = watch[i].frames;
        }
    }

    // Once the attack is over: the hostile peer's summary, and memory
    // and descriptors as they were.
    void expect_flat()
    {
        ASSERT_TRUE(honest(0).peer->running() && honest(1).peer->running());
        const std::string& hostile = ins[0]->peer->err();
        ASSERT_NE(std::string::npos, hostile.find("ATTACKED")) << hostile << ins[0]->mgr->err();
        std::printf("%s\n", hostile.substr(hostile.find("ATTACKED")).c_str());
        for (int i = 0; i < 2; ++i) {
            long rss = rss_kb(honest(i).peer->pid());
            int fds = open_fds(honest(i).peer->pid());
            std::printf(
                "%s: %d read-backs, forged share %.3f at most, rss %ld -> %ld KB, "
                "fds %d -> %d\n",
                honest(i).key.c_str(), watch[i].shots, watch[i].most_forged, rss0[i], rss, fds0[i],
                fds);
            // The camera's own green bar is a sixteenth of the picture;
            // the forgery would fill it.
            EXPECT_LT(watch[i].most_forged, 0.2) << honest(i).key;
            EXPECT_LT(rss - rss0[i], 16L * 1024) << honest(i).key;
            // However many connections the hostile peer opens.
            EXPECT_LT(fds - fds0[i], 24) << honest(i).key;
        }
    }

    // Without its manager each ends, cleanly.
    void expect_clean_end()
    {
        for (int i = 0; i < 2; ++i)
            honest(i).lumeno({"quit"});
        for (int i = 0; i < 2; ++i) {
            const std::string& err = honest(i).peer->err();
            ASSERT_TRUE(honest(i).peer->wait_exit(15000)) << err;
            EXPECT_EQ(0, honest(i).peer->exit_code()) << err;
            EXPECT_EQ(std::string::npos, err.find("Sanitizer")) << err;
            EXPECT_EQ(std::string::npos, err.find("runtime error")) << err;
        }
    }

    void expect_flowing(const Phase& p, int i, const char* what)
    {
        std::printf("%s, %s: frames to %d, longest gap %ld ms, picture still for %ld ms\n",
                    honest(i).key.c_str(), what, p.frames[i], p.gap[i], p.still[i]);
        EXPECT_LT(p.gap[i], 1000) << what << " " << honest(i).key;
        EXPECT_LT(p.still[i], 1000) << what << " " << honest(i).key << ": the picture stood still";
    }

    std::unique_ptr<harness::Xvfb> xvfb;
    Display* display = nullptr;
    std::vector<std::unique_ptr<Instance>> ins;
    Watch watch[2];
    int dumps[2] = {};
    Window viewer[2] = {};
    long rss0[2] = {};
    int fds0[2] = {};
    int frames0[2] = {};
    std::map<Window, double> forgery_shown;
};

// The hostile peer has the greatest login, so the stream connections are
// its to make, and to make again each time a receiver drops one.
TEST_F(HostileLive, VideoProgramsKeepShowingEachOtherThroughTheAttack)
{
    ASSERT_NO_FATAL_FAILURE(
        start_all(2, {"-seconds", "24", "-start", "2000", "-flood", "5000", "-rate", "2000",
                      "-stall", "1000", "-connections", "200", "-stalled-stills"}));
    ASSERT_NO_FATAL_FAILURE(lumeno(*ins[0], {"start", honest(0).mgraddr, honest(1).mgraddr}));
    ASSERT_NO_FATAL_FAILURE(see_each_other());

    // The floods and the broken records; then whole stills and stills
    // begun and never ended, during which a receiver's video rightly
    // pauses, but not for longer than it waits for the rest; then, once
    // the attack is over, video as before.
    Phase flood = watch_until("STILL complete-still", 0);
    Phase stalled = watch_until("ATTACKED", 0);
    Phase after = watch_until("", 1500);
    ASSERT_NO_FATAL_FAILURE(expect_flat());
    EXPECT_EQ(std::string::npos, ins[0]->peer->err().find("SKIPPED")) << ins[0]->peer->err();
    // The one whole still the hostile peer sent is shown by each.
    EXPECT_EQ(2u, titled("Lumeno Video: High quality snap from " + ins[0]->login).size());
    ASSERT_EQ(2u, forgery_shown.size());
    for (const auto& w : forgery_shown) {
        std::printf("the hostile peer's viewer: forged share %.3f at most\n", w.second);
        EXPECT_GT(w.second, 0.3);
    }
    for (int i = 0; i < 2; ++i) {
        expect_flowing(flood, i, "flood");
        EXPECT_GT(flood.frames[i] - frames0[i], 50) << honest(i).key;
        // A still's records are given up after five seconds without one;
        // the hostile peer keeps silent for seven.
        std::printf("%s, stalled stills: longest gap %ld ms\n", honest(i).key.c_str(),
                    stalled.gap[i]);
        EXPECT_LT(stalled.gap[i], 6500) << honest(i).key;
        expect_flowing(after, i, "after");
        EXPECT_GT(after.frames[i], stalled.frames[i]) << honest(i).key;
    }
    // What the flood sent too long, and what came from addresses nobody
    // announced, each program read, dropped and counted.
    for (int i = 0; i < 2; ++i) {
        const std::string& e = honest(i).peer->err();
        for (const char* field : {"Video::oversize=", "Video::strangers="}) {
            size_t at = e.rfind(field);
            ASSERT_NE(std::string::npos, at) << field;
            EXPECT_GT(std::atol(e.c_str() + at + std::strlen(field)), 0) << field;
        }
    }
    expect_clean_end();
}

// A peer that joins late, with the least login, and takes the stream
// connections the others make to it without ever answering them.
TEST_F(HostileLive, LateJoinerThatNeverAnswersHoldsNobodyUp)
{
    ASSERT_NO_FATAL_FAILURE(start_all(
        0, {"-seconds", "16", "-start", "500", "-flood", "4000", "-rate", "500", "-mute"}));
    ASSERT_NO_FATAL_FAILURE(lumeno(honest(0), {"start", honest(1).mgraddr}));
    ASSERT_NO_FATAL_FAILURE(see_each_other());
    ASSERT_NO_FATAL_FAILURE(lumeno(honest(0), {"add", ins[0]->mgraddr}));
    Phase p = watch_until("ATTACKED", 1000);
    ASSERT_NO_FATAL_FAILURE(expect_flat());
    for (int i = 0; i < 2; ++i) {
        expect_flowing(p, i, "late joiner");
        EXPECT_GT(p.frames[i] - frames0[i], 30) << honest(i).key;
        // Said when the connect gives up, which a busy host may reach
        // after the pictures above.
        EXPECT_TRUE(honest(i).peer->wait_for_stderr("no answer on channel 1", 1, 20000))
            << honest(i).peer->err();
    }
    expect_clean_end();
}

}  // namespace
