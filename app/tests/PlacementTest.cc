// Where the windows of a call go on a screen with a real window manager:
// read back from the frames it drew around them.

#include <gtest/gtest.h>
// After the test framework, whose names the X headers' macros would hit.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/LiveFixture.h"
#include "tests/harness/Process.h"

using livetest::kWatched;
using livetest::Participant;
using livetest::pause_ms;
using livetest::Place;

namespace {

bool overlap(const Place& a, const Place& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

std::string text(const Place& p)
{
    return std::to_string(p.width) + "x" + std::to_string(p.height) + "+" + std::to_string(p.x) +
           "+" + std::to_string(p.y);
}

// Every frame on the screen and none over another.
testing::AssertionResult apart(const std::vector<Place>& frames, int sw, int sh)
{
    for (size_t i = 0; i < frames.size(); ++i) {
        const Place& f = frames[i];
        if (f.width <= 0 || f.x < 0 || f.y < 0 || f.x + f.width > sw || f.y + f.height > sh)
            return testing::AssertionFailure() << "frame " << i << " " << text(f) << " is off";
        for (size_t j = 0; j < i; ++j)
            if (overlap(f, frames[j]))
                return testing::AssertionFailure() << "frame " << i << " " << text(f) << " covers "
                                                   << j << " " << text(frames[j]);
    }
    return testing::AssertionSuccess();
}

class Placement : public livetest::LiveFixture {
protected:
    static void SetUpTestSuite() { SetUpManagedScreen(1024, 768); }

    // The frames of a's main window and of its windows for others (each
    // participant shows the others under the same titles: a's are those
    // of its own connection, whose resource ids share their top bits).
    std::vector<Place> frames(Participant& a, const std::vector<Participant*>& others)
    {
        std::vector<Place> out;
        std::vector<Window> main = windows_titled("Lumeno Video 2.0.1: " + name_of(a));
        if (main.size() != 1)
            return out;
        out.push_back(frame_of(main[0]));
        for (Participant* o : others)
            for (Window w : own_windows(a, "Lumeno Video: " + name_of(*o)))
                out.push_back(frame_of(w));
        return out;
    }
    // A call of a, whose program is watched, and two others, once a shows
    // their windows where the program put them; empty when it does not.
    std::vector<Participant*> three_way()
    {
        Participant& a = join({}, kWatched);
        std::vector<Participant*> others = {&join(), &join()};
        start();
        if (!shown(a, others, 2)) {
            ADD_FAILURE() << a.video->err();
            return {};
        }
        settled(a, others);
        return others;
    }
    // The frame of a's window of that title; none is 0 wide.
    Place frame_titled(Participant& a, const std::string& title)
    {
        std::vector<Window> w = own_windows(a, title);
        return w.size() == 1 ? frame_of(w[0]) : Place{};
    }
    Place wait_frame(Participant& a, const std::string& title)
    {
        Place f;
        for (int i = 0; i < 100 && (f = frame_titled(a, title)).width == 0; ++i)
            pause_ms(200);
        pause_ms(1000);
        return frame_titled(a, title);
    }
    // Waits until a's window of that title has its frame's corner at want.
    bool comes_to(Participant& a, const std::string& title, const Place& want)
    {
        for (int i = 0; i < 75; ++i) {
            Place f = frame_titled(a, title);
            if (f.width > 0 && std::abs(f.x - want.x) <= 2 && std::abs(f.y - want.y) <= 2)
                return true;
            pause_ms(200);
        }
        return false;
    }
    // Drags a frame by the middle of its title bar until its corner is at
    // (x, y), in steps, as a hand does.
    bool drag(Participant& a, const std::string& title, int x, int y)
    {
        std::vector<Window> w = own_windows(a, title);
        if (w.size() != 1)
            return false;
        // Other programs' windows may lie over it. Two presses on a title
        // bar in quick succession make the window manager's move a
        // constrained one.
        XRaiseWindow(display, w[0]);
        XSync(display, False);
        pause_ms(600);
        const Place f = frame_of(w[0]);
        int px = f.x + f.width / 2, py = f.y + 8;
        std::vector<std::string> cmd = {"/usr/bin/xdotool", "mousemove", std::to_string(px),
                                        std::to_string(py), "mousedown", "1"};
        for (int step = 1; step <= 4; ++step)
            for (std::string a :
                 {std::string("sleep"), std::string("0.1"), std::string("mousemove"),
                  std::to_string(px + (x - f.x) * step / 4),
                  std::to_string(py + (y - f.y) * step / 4)})
                cmd.push_back(a);
        for (const char* a : {"sleep", "0.2", "mouseup", "1"})
            cmd.push_back(a);
        return harness::run(cmd, {"DISPLAY=" + xdisplay()}, 10000).exit_code == 0;
    }
    bool menu(Participant& p, const std::string& item)
    {
        return press(p, "videoMenu") && press(p, item);
    }
    // Waits until the frame of a's window of title is on the screen, and
    // covers no part of cover.
    testing::AssertionResult clear_of(Participant& a, const std::string& title, const Place& cover)
    {
        Place f = wait_frame(a, title);
        if (f.width == 0)
            return testing::AssertionFailure() << "no window " << title;
        if (overlap(f, cover))
            return testing::AssertionFailure()
                   << title << " " << text(f) << " covers " << text(cover);
        return apart({f}, screen().width, screen().height);
    }
    // Waits until a shows a window for each of others, or for all but one.
    bool shown(Participant& a, const std::vector<Participant*>& others, size_t count)
    {
        for (int i = 0; i < 150; ++i) {
            if (frames(a, others).size() == count + 1)
                return true;
            pause_ms(200);
        }
        return false;
    }
    // Waits until the window manager has put them where they go.
    std::vector<Place> settled(Participant& a, const std::vector<Participant*>& others)
    {
        std::vector<Place> now = frames(a, others), before;
        for (int i = 0; i < 50; ++i) {
            pause_ms(300);
            before = now;
            now = frames(a, others);
            bool same = now.size() == others.size() + 1 && now.size() == before.size();
            for (size_t k = 0; same && k < now.size(); ++k)
                same = text(now[k]) == text(before[k]);
            if (same && apart(now, screen().width, screen().height))
                break;
        }
        return now;
    }
};

// Three remote windows: beside the main window, then beside each other,
// the one that no longer fits on the row below; none covers another.
TEST_F(Placement, RemoteWindowsGoBesideEachOtherAndWrap)
{
    Participant& a = join({}, kWatched);
    Participant& b = join();
    Participant& c = join();
    Participant& d = join();
    start();
    std::vector<Participant*> others = {&b, &c, &d};
    ASSERT_TRUE(shown(a, others, 3)) << a.video->err();
    std::vector<Place> f = settled(a, others);
    ASSERT_EQ(4u, f.size());
    std::string all;
    for (const Place& p : f)
        all += " " + text(p);
    SCOPED_TRACE("frames" + all);
    EXPECT_TRUE(apart(f, 1024, 768));
    const Place& main = f[0];
    int beside = 0, below = 0;
    // A row is level within a title bar: the window manager's offset is
    // made good after the window shows.
    const int title = 24;
    for (size_t i = 1; i < f.size(); ++i) {
        beside += std::abs(f[i].y - main.y) <= title && f[i].x > main.x;
        below += f[i].y > main.y + title;
    }
    EXPECT_GE(beside, 1) << "none beside the main window";
    EXPECT_GE(below, 1) << "none on the next row";
}

// Windows the user moves by their title bars.
class ByHand : public Placement {
protected:
    static void SetUpTestSuite() { SetUpManagedScreen(1024, 768, true); }
    static void TearDownTestSuite()
    {
        Placement::TearDownTestSuite();
        screen().title_moves = false;
    }
};

// The user moves the remote windows; they come back there after the main
// window has shown one of them in its place, and after a participant
// left the call and came back.
TEST_F(ByHand, AWindowComesBackWhereTheUserPutIt)
{
    std::vector<Participant*> others = three_way();
    ASSERT_EQ(2u, others.size());
    Participant &a = *people[0], &b = *others[0], &c = *others[1];
    const std::string of_b = "Lumeno Video: " + name_of(b), of_c = "Lumeno Video: " + name_of(c);
    // Free places along the bottom that the program would not choose.
    Place want_b = frame_titled(a, of_b), want_c = frame_titled(a, of_c);
    ASSERT_GT(want_b.width, 0);
    ASSERT_GT(want_c.width, 0);
    want_b.x = 1024 - want_b.width - 16;
    want_b.y = want_c.y = 768 - want_b.height - 16;
    want_c.x = want_b.x - want_c.width - 16;
    for (auto [title, want] : {std::make_pair(of_b, want_b), std::make_pair(of_c, want_c)}) {
        ASSERT_TRUE(drag(a, title, want.x, want.y));
        ASSERT_TRUE(comes_to(a, title, want)) << text(frame_titled(a, title));
    }

    const std::string controls = "Lumeno Video: Controls";
    ASSERT_TRUE(menu(a, "controlsButton")) << a.video->err();
    ASSERT_GT(wait_frame(a, controls).width, 0);
    ASSERT_TRUE(press(a, "noPreviewToggle", controls));
    for (int i = 0; i < 50 && frames(a, others).size() > 2; ++i)
        pause_ms(200);
    ASSERT_EQ(2u, frames(a, others).size()) << "the main window took no one";
    ASSERT_TRUE(press(a, "previewToggle", controls));
    for (auto [title, want] : {std::make_pair(of_b, want_b), std::make_pair(of_c, want_c)})
        EXPECT_TRUE(comes_to(a, title, want))
            << title << " given back at " << text(frame_titled(a, title)) << ", not " << text(want);

    harness::Result r = a.ins->lumeno({"remove", b.ins->key});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    ASSERT_TRUE(wait_windows(of_b, 0));
    r = a.ins->lumeno({"add", b.ins->mgraddr});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_TRUE(comes_to(a, of_b, want_b))
        << "back at " << text(frame_titled(a, of_b)) << ", not " << text(want_b);
}

// The user piles one window onto another and closes a third; "Show
// everyone" brings them all back in a grid: none covers another, all on
// the screen, in the main window's row while it has room.
TEST_F(ByHand, ShowEveryoneLaysTheCallOutAsAGrid)
{
    std::vector<Participant*> others = three_way();
    ASSERT_EQ(2u, others.size());
    Participant &a = *people[0], &b = *others[0], &c = *others[1];
    const std::string of_b = "Lumeno Video: " + name_of(b), of_c = "Lumeno Video: " + name_of(c);
    Place main = frames(a, others)[0], fc = frame_titled(a, of_c);
    ASSERT_TRUE(drag(a, of_b, main.x + 20, main.y + 20));
    ASSERT_TRUE(comes_to(a, of_b, Place{main.x + 20, main.y + 20, 0, 0, ""}));
    ASSERT_TRUE(press(a, "remoteCloseButton", of_c));
    for (int i = 0; i < 50 && !own_windows(a, of_c).empty(); ++i)
        pause_ms(200);
    ASSERT_TRUE(own_windows(a, of_c).empty());

    ASSERT_TRUE(menu(a, "showButton")) << a.video->err();
    std::vector<Place> f = settled(a, others);
    ASSERT_EQ(3u, f.size());
    std::string all;
    for (const Place& p : f)
        all += " " + text(p);
    SCOPED_TRACE("frames" + all + ", c's was " + text(fc));
    EXPECT_TRUE(apart(f, 1024, 768));
    for (const Place& p : f)
        EXPECT_LE(std::abs(p.y - f[0].y), 24) << text(p) << " is not in the main window's row";
}

// The main window is the user's own. Without a camera it shows a grey
// stand-in with the user's name, and the others have windows of their
// own; a main window showing another participant names them on the
// picture.
TEST_F(Placement, TheMainWindowIsTheUsersOwn)
{
    Participant& a = join({}, kWatched);
    Participant& b = join({"-recvonly"}, kWatched);
    Participant& c = join();
    start();
    const std::string main_a = "Lumeno Video 2.0.1: " + name_of(a),
                      main_b = "Lumeno Video 2.0.1: " + name_of(b);
    ASSERT_TRUE(shown(b, {&a, &c}, 2)) << b.video->err();
    EXPECT_EQ(1u, windows_titled(main_b).size());
    Place canvas;
    ASSERT_TRUE(find(b, "previewCanvas", main_b, &canvas, 10000));
    ASSERT_TRUE(raise(canvas));
    pause_ms(500);
    XImage* img = XGetImage(display, DefaultRootWindow(display), canvas.x, canvas.y,
                            static_cast<unsigned>(canvas.width),
                            static_cast<unsigned>(canvas.height), AllPlanes, ZPixmap);
    ASSERT_NE(nullptr, img);
    int grey = 0, white = 0;
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x) {
            unsigned long px = XGetPixel(img, x, y) & 0xffffff;
            int r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, bl = px & 0xff;
            grey += r == g && g == bl && r > 96 && r < 192;
            white += px == 0xffffff;
        }
    const int area = img->width * img->height;
    XDestroyImage(img);
    EXPECT_GT(grey, area * 8 / 10) << "no grey stand-in";
    EXPECT_GT(white, 10) << "no name on it";

    // a shows c in its main window: the window stays a's, the picture
    // carries c's name at its bottom left.
    ASSERT_TRUE(shown(a, {&c}, 1)) << a.video->err();
    ASSERT_TRUE(menu(a, "controlsButton")) << a.video->err();
    ASSERT_GT(wait_frame(a, "Lumeno Video: Controls").width, 0);
    ASSERT_TRUE(press(a, "noPreviewToggle", "Lumeno Video: Controls"));
    Place label, main;
    ASSERT_TRUE(find(a, "previewName", main_a, &label, 10000)) << a.video->err();
    ASSERT_TRUE(find(a, "previewCanvas", main_a, &main, 10000));
    EXPECT_EQ(1u, windows_titled(main_a).size());
    EXPECT_TRUE(own_windows(a, "Lumeno Video: " + name_of(c)).empty());
    EXPECT_LE(label.x - main.x, 8);
    EXPECT_GE(label.y + label.height, main.y + main.height - 8);
    EXPECT_LE(label.y + label.height, main.y + main.height);
}

// The windows about a picture open beside it: a received still beside
// its sender's window, the high-quality still and the control panel
// beside the main window, the snapshot beside the participant's window.
// The screen has room for each beside its picture.
class Beside : public Placement {
protected:
    static void SetUpTestSuite() { SetUpManagedScreen(1600, 1200); }
};

TEST_F(Beside, StillsSnapshotsAndControlsOpenBesideTheirPicture)
{
    Participant& a = join({}, kWatched);
    Participant& b = join({}, kWatched);
    start();
    ASSERT_TRUE(shown(a, {&b}, 1)) << a.video->err();
    std::vector<Place> at_a = settled(a, {&b});
    const std::string of_b = "Lumeno Video: " + name_of(b);

    const std::string hq_b = "Lumeno Video: High quality snap of " + name_of(b);
    ASSERT_TRUE(press(b, "hqSnapButton")) << b.video->err();
    ASSERT_GT(wait_frame(b, hq_b).width, 0);
    ASSERT_TRUE(press(b, "hqSendButton", hq_b)) << b.video->err();
    const std::string from_b = "Lumeno Video: High quality snap from " + name_of(b);
    EXPECT_TRUE(clear_of(a, from_b, frame_titled(a, of_b)));
    ASSERT_TRUE(press(a, "Cancel", from_b));
    ASSERT_TRUE(wait_windows(from_b, 0));

    ASSERT_TRUE(press(a, "hqSnapButton")) << a.video->err();
    EXPECT_TRUE(clear_of(a, "Lumeno Video: High quality snap of " + name_of(a), at_a[0]));
    ASSERT_TRUE(press(a, "remoteSnapButton", of_b)) << a.video->err();
    EXPECT_TRUE(clear_of(a, "Lumeno Video: Snap of " + name_of(b), frame_titled(a, of_b)));
    ASSERT_TRUE(menu(a, "controlsButton")) << a.video->err();
    EXPECT_TRUE(clear_of(a, "Lumeno Video: Controls", at_a[0]));
}

}  // namespace
