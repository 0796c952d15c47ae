// Whole sessions driven from outside with the real pointer: stills sent
// to everyone, plain snapshots, the panels, the exit path, the settings
// kept across a restart.

#include <gtest/gtest.h>
// After the test framework, whose names the X headers' macros would hit.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/tests/LiveFixture.h"
#include "tests/harness/Process.h"

using livetest::kWatched;
using livetest::Participant;
using livetest::pause_ms;
using livetest::Place;

namespace {

// Only the status echo of an error output.
std::string status_lines(const std::string& err)
{
    std::istringstream in(err);
    std::string line, out;
    while (std::getline(in, line))
        if (line.find(": status: ") != std::string::npos || line.find("rror") != std::string::npos)
            out += line + "\n";
    return out;
}

class Session : public livetest::LiveFixture {
protected:
    // The texts appear in p's error output in this order, after from.
    ::testing::AssertionResult in_order(Participant& p, const std::vector<std::string>& texts,
                                        size_t from = 0, int timeout_ms = 20000)
    {
        p.video->wait_for_stderr("status: " + texts.back(), 1, timeout_ms);
        const std::string& e = p.video->err();
        size_t at = from;
        for (const std::string& t : texts) {
            size_t next = e.find("status: " + t + "\n", at);
            if (next == std::string::npos)
                return ::testing::AssertionFailure() << "no \"" << t << "\" in order in\n"
                                                     << e.substr(from);
            at = next;
        }
        return ::testing::AssertionSuccess();
    }

    // The pixels of a shown widget, its shell raised above the others so
    // that what is read back is its own.
    // What p shows of a widget; p's own window of that title goes on top,
    // for others of that title may lie over it where they were placed.
    std::vector<unsigned long> pixels_of(Participant& p, const Place& at)
    {
        std::vector<unsigned long> px;
        std::vector<Window> own = own_windows(p, at.title);
        if (own.size() != 1)
            return px;
        XRaiseWindow(display, own[0]);
        XSync(display, False);
        pause_ms(500);
        XImage* img = XGetImage(display, DefaultRootWindow(display), at.x, at.y,
                                static_cast<unsigned>(at.width), static_cast<unsigned>(at.height),
                                AllPlanes, ZPixmap);
        if (!img)
            return px;
        for (int y = 0; y < img->height; ++y)
            for (int x = 0; x < img->width; ++x)
                px.push_back(XGetPixel(img, x, y) & 0xffffff);
        XDestroyImage(img);
        return px;
    }

    // Opens a menu of p's main window and chooses item.
    bool menu(Participant& p, const std::string& item)
    {
        return press(p, "videoMenu") && press(p, item);
    }

    // Every window of the session as a picture under the build's
    // test-output/windows, named by its title with the participants
    // called A, B, ... so that the names stay from run to run.
    void keep_pictures(const std::vector<Participant*>& who)
    {
        std::string shots = harness::bin_dir() + "/../test-output/windows";
        std::filesystem::create_directories(shots);
        for (Window w : windows_starting("Lumeno Video")) {
            char* title = nullptr;
            XFetchName(display, w, &title);
            std::string name = title ? title : std::to_string(w);
            XFree(title);
            for (size_t i = 0; i < who.size(); ++i)
                for (size_t at; (at = name.find(name_of(*who[i]))) != std::string::npos;)
                    name.replace(at, name_of(*who[i]).size(), std::string(1, char('A' + i)));
            for (char& ch : name)
                if (!isalnum(static_cast<unsigned char>(ch)))
                    ch = '_';
            XRaiseWindow(display, w);
            XSync(display, False);
            pause_ms(300);
            harness::Result r = harness::run(
                {"/bin/sh", "-c",
                 "xwd -silent -id " + std::to_string(w) + " | xwdtopnm 2>/dev/null | pnmtopng > '" +
                     shots + "/" + name + ".png'"},
                {"DISPLAY=" + xdisplay()}, 10000);
            EXPECT_EQ(0, r.exit_code) << r.err;
        }
    }

    // Frames of name counted at p over ms.
    int frames_during(Participant& p, const std::string& name, int ms)
    {
        int before = frames_of(p, name);
        pause_ms(ms);
        return frames_of(p, name) - before;
    }
};

// A presses the high-quality snap button and sends the still: B and C
// are told each step and show the very picture A saw; a second still
// replaces the first, and a receiver killed in the middle of it leaves
// the sender and the other receiver running, with video back on.
TEST_F(Session, HighQualityStillsReachEveryoneAndVideoResumes)
{
    Participant& a = join({}, kWatched);
    Participant& b = join({}, kWatched);
    Participant& c = join({}, kWatched);
    start();
    std::string from_a = "Lumeno Video: High quality snap from " + name_of(a);
    ASSERT_GT(frames_grow(b, name_of(a), 0), 0) << b.video->err();
    ASSERT_GT(frames_grow(c, name_of(a), 0), 0) << c.video->err();

    // A plain snapshot tells only the one snapped.
    ASSERT_TRUE(press(b, "remoteSnapButton", "Lumeno Video: " + name_of(a))) << b.video->err();
    EXPECT_TRUE(wait_windows("Lumeno Video: Snap of " + name_of(a), 1));
    std::string snapped = name_of(b) + " snapped a picture of you";
    EXPECT_TRUE(a.video->wait_for_stderr("status: " + snapped, 1, 10000)) << a.video->err();
    EXPECT_EQ(std::string::npos, c.video->err().find(snapped));

    size_t b_from = b.video->err().size(), c_from = c.video->err().size();
    ASSERT_TRUE(press(a, "hqSnapButton")) << a.video->err();
    std::string own = "Lumeno Video: High quality snap of " + name_of(a);
    ASSERT_TRUE(wait_windows(own, 1)) << a.video->err();
    ASSERT_TRUE(press(a, "hqSendButton", own)) << a.video->err();
    ASSERT_TRUE(wait_windows(from_a, 2, 30000)) << b.video->err() << c.video->err();

    const std::vector<std::string> steps = {name_of(a) + " is taking a high quality snap...",
                                            name_of(a) + " is taking a high quality snap... Done",
                                            "Receiving snap from " + name_of(a) + "...",
                                            "Receiving snap from " + name_of(a) + "... Done"};
    EXPECT_TRUE(in_order(b, steps, b_from));
    EXPECT_TRUE(in_order(c, steps, c_from));
    EXPECT_TRUE(
        a.video->wait_for_stderr("status: Sending snap to all participants... Done", 1, 10000));

    // What B shows is what A shows, pixel for pixel, once the stills have
    // settled beside their pictures.
    pause_ms(1500);
    Place sent, got;
    ASSERT_TRUE(find(a, "hqSnapCanvas", own, &sent, 5000));
    ASSERT_TRUE(find(b, "hqSnapCanvas", from_a, &got, 5000));
    EXPECT_EQ(640, sent.width);
    EXPECT_EQ(480, sent.height);
    std::vector<unsigned long> at_a = pixels_of(a, sent);
    ASSERT_EQ(at_a.size(), size_t(640 * 480));
    std::vector<unsigned long> at_b = pixels_of(b, got);
    ASSERT_EQ(at_a.size(), at_b.size());
    size_t differ = 0;
    for (size_t i = 0; i < at_a.size(); ++i)
        differ += at_a[i] != at_b[i];
    EXPECT_EQ(0u, differ) << "the still arrived changed: "
                          << std::set<unsigned long>(at_a.begin(), at_a.end()).size() << " "
                          << std::set<unsigned long>(at_b.begin(), at_b.end()).size() << " at "
                          << sent.x << "," << sent.y << " " << got.x << "," << got.y;

    keep_pictures({&a, &b, &c});

    // Video runs again both ways.
    int n = frames_of(b, name_of(a));
    EXPECT_GT(frames_grow(b, name_of(a), n), n);
    n = frames_of(a, name_of(b));
    EXPECT_GT(frames_grow(a, name_of(b), n), n);

    // A second still, with C stopped so that what it was sent stays in
    // flight, then killed.
    c.video->signal(SIGSTOP);
    // B closes its still window from the window manager first.
    for (Window w : windows_titled(from_a)) {
        XWindowAttributes wa;
        int x = 0, y = 0;
        Window child;
        XGetWindowAttributes(display, w, &wa);
        XTranslateCoordinates(display, w, wa.root, 0, 0, &x, &y, &child);
        if (got.x >= x && got.y >= y && got.x < x + wa.width && got.y < y + wa.height)
            delete_request(w);
    }
    ASSERT_TRUE(wait_windows(from_a, 1)) << "B's still window stays after the close";
    ASSERT_TRUE(press(a, "hqSnapButton")) << a.video->err();
    pause_ms(500);
    ASSERT_TRUE(press(a, "hqSendButton", own)) << a.video->err();
    // What the stopped one was sent waits in its socket buffers: the
    // sender finishes.
    EXPECT_TRUE(
        a.video->wait_for_stderr("status: Sending snap to all participants... Done", 2, 10000))
        << status_lines(a.video->err());
    c.video->signal(SIGKILL);
    EXPECT_TRUE(b.video->wait_for_stderr("status: Receiving snap from " + name_of(a) + "... Done",
                                         2, 30000))
        << b.video->err();
    EXPECT_TRUE(a.video->wait_for_stderr(
        "status: Lost the high-quality snap network connection to " + name_of(c) + "@", 1, 10000))
        << status_lines(a.video->err());
    EXPECT_TRUE(a.video->running());
    EXPECT_TRUE(b.video->running());
    // The second still comes back in the window closed before.
    EXPECT_TRUE(wait_windows(from_a, 1));
    Place again;
    EXPECT_TRUE(find(b, "hqSnapCanvas", from_a, &again, 5000));
    std::string sending;
    for (int i = 0; i < 40 && (sending = dump_value(a, "sending_video")) != "1"; ++i)
        pause_ms(250);
    EXPECT_EQ("1", sending);
    n = frames_of(b, name_of(a));
    EXPECT_GT(frames_grow(b, name_of(a), n), n);
    n = frames_of(a, name_of(b));
    EXPECT_GT(frames_grow(a, name_of(b), n), n);

    // Leaving by the menu in the middle of the conference ends cleanly,
    // and the other one lets go of the window for it.
    ASSERT_TRUE(menu(a, "exitButton"));
    ASSERT_TRUE(a.video->wait_exit(20000)) << a.video->err();
    EXPECT_EQ(0, a.video->exit_code()) << a.video->err();
    EXPECT_EQ(std::string::npos, a.video->err().find("Sanitizer")) << a.video->err();
    EXPECT_EQ(std::string::npos, a.video->err().find("runtime error")) << a.video->err();
    EXPECT_TRUE(wait_windows("Lumeno Video: " + name_of(a), 0));
    EXPECT_TRUE(b.video->running());
}

// A picture file converted to a portable pixmap by netpbm; empty when
// it is missing or not a rasterfile.
std::string pnm_of(const std::string& path, const std::string& reader = "/usr/bin/rasttopnm")
{
    harness::Result r =
        harness::run({"/bin/sh", "-c", reader + " < '" + path + "' 2>/dev/null"}, {}, 10000);
    return r.exit_code == 0 ? r.out : "";
}

// The width and height of a portable pixmap's header.
std::pair<int, int> pnm_size(const std::string& pnm)
{
    std::istringstream in(pnm);
    std::string magic;
    int w = 0, h = 0;
    in >> magic >> w >> h;
    return {w, h};
}

// A zoomed picture is snapped at its zoomed size; a high-quality still
// saved through the Save As dialog by its receiver is, byte for byte
// of picture, what its sender saved.
TEST_F(Session, ZoomedSnapshotsAndSavedStillsKeepThePicture)
{
    Participant& a = join({}, kWatched);
    Participant& b = join({}, kWatched);
    start();
    ASSERT_GT(frames_grow(b, name_of(a), 0), 0) << b.video->err();
    std::string of_a = "Lumeno Video: " + name_of(a);

    Place canvas;
    ASSERT_TRUE(find(b, "remoteCanvas", of_a, &canvas, 5000));
    ASSERT_EQ(320, canvas.width);
    ASSERT_EQ(240, canvas.height);
    ASSERT_TRUE(press(b, "remoteZoomInButton", of_a)) << b.video->err();
    for (int i = 0; i < 25 && canvas.width != 640; ++i) {
        pause_ms(200);
        ASSERT_TRUE(find(b, "remoteCanvas", of_a, &canvas, 5000));
    }
    ASSERT_EQ(640, canvas.width);
    ASSERT_EQ(480, canvas.height);
    int n = frames_of(b, name_of(a));
    ASSERT_GT(frames_grow(b, name_of(a), n), n) << "no pictures after the zoom";

    std::string snap_of_a = "Lumeno Video: Snap of " + name_of(a);
    ASSERT_TRUE(press(b, "remoteSnapButton", of_a)) << b.video->err();
    ASSERT_TRUE(wait_windows(snap_of_a, 1));
    Place snap;
    ASSERT_TRUE(find(b, "snapCanvas", snap_of_a, &snap, 5000));
    EXPECT_EQ(640, snap.width);
    EXPECT_EQ(480, snap.height);
    std::vector<unsigned long> px = pixels_of(b, snap);
    EXPECT_GT(std::set<unsigned long>(px.begin(), px.end()).size(), 16u)
        << "the snapshot shows no picture";
    ASSERT_TRUE(press(b, "Cancel", snap_of_a));

    // The still, sent and received.
    std::string own = "Lumeno Video: High quality snap of " + name_of(a);
    std::string from_a = "Lumeno Video: High quality snap from " + name_of(a);
    ASSERT_TRUE(press(a, "hqSnapButton")) << a.video->err();
    ASSERT_TRUE(wait_windows(own, 1)) << a.video->err();
    ASSERT_TRUE(press(a, "hqSendButton", own)) << a.video->err();
    ASSERT_TRUE(wait_windows(from_a, 1, 30000)) << b.video->err();
    ASSERT_TRUE(b.video->wait_for_stderr("status: Receiving snap from " + name_of(a) + "... Done",
                                         1, 20000));
    ASSERT_TRUE(
        a.video->wait_for_stderr("status: Sending snap to all participants... Done", 1, 10000));

    // Each saves it by typing a name into the file widget; a file type
    // chosen after the name gives it its extension.
    const std::string save_as = "Lumeno Video: Save As";
    auto save = [&](Participant& p, const std::string& title, const std::string& typed,
                    const std::string& type_toggle, const std::string& path) {
        if (!press(p, "OK", title))
            return ::testing::AssertionFailure() << "no Save as... in " << title;
        Place field;
        if (!find(p, "textField", save_as, &field, 10000))
            return ::testing::AssertionFailure() << "no Save As dialog";
        raise(field);
        // No window manager hands the keyboard to a new window.
        for (Window w : windows_titled(save_as))
            XSetInputFocus(display, w, RevertToPointerRoot, CurrentTime);
        XSync(display, False);
        pause_ms(300);
        click(field.x + field.width / 2, field.y + field.height / 2);
        pause_ms(200);
        harness::Result r = harness::run({"/usr/bin/xdotool", "key", "End", "key", "--repeat",
                                          "200", "BackSpace", "type", "--delay", "5", typed},
                                         {"DISPLAY=" + xdisplay()}, 20000);
        if (r.exit_code != 0)
            return ::testing::AssertionFailure() << r.err;
        if (!type_toggle.empty()) {
            if (!press(p, type_toggle, save_as))
                return ::testing::AssertionFailure() << "no " << type_toggle;
            pause_ms(200);
            click(field.x + field.width - 4, field.y + field.height / 2);
            pause_ms(200);
        }
        // Apart: type takes every word after it as text.
        harness::run({"/usr/bin/xdotool", "key", "Return"}, {"DISPLAY=" + xdisplay()}, 5000);
        for (int i = 0; i < 50 && !std::filesystem::exists(path); ++i)
            pause_ms(200);
        if (!std::filesystem::exists(path))
            return ::testing::AssertionFailure() << path << " was not written";
        // Written whole once the dialog is gone.
        if (!wait_windows(save_as, 0, 10000))
            return ::testing::AssertionFailure() << "the Save As dialog stays";
        return ::testing::AssertionSuccess();
    };
    std::string sent = a.ins->home->path() + "/sent.ras";
    std::string got = b.ins->home->path() + "/got.png";
    ASSERT_TRUE(save(a, own, sent, "", sent)) << status_lines(a.video->err());
    ASSERT_TRUE(save(b, from_a, b.ins->home->path() + "/got.ras", "pngToggle", got))
        << status_lines(b.video->err());
    EXPECT_FALSE(std::filesystem::exists(b.ins->home->path() + "/got.ras"));
    std::string sent_pnm = pnm_of(sent), got_pnm = pnm_of(got, "/usr/bin/pngtopnm");
    // A name typed with its extension is written in that form.
    std::string jpeg = a.ins->home->path() + "/sent.jpg";
    ASSERT_TRUE(save(a, own, jpeg, "", jpeg)) << status_lines(a.video->err());
    EXPECT_EQ(std::make_pair(640, 480), pnm_size(pnm_of(jpeg, "/usr/bin/djpeg")))
        << jpeg << " is no JPEG file";
    ASSERT_FALSE(sent_pnm.empty()) << sent << " is no rasterfile";
    EXPECT_EQ(std::make_pair(640, 480), pnm_size(sent_pnm));
    EXPECT_EQ(sent_pnm.size(), got_pnm.size());
    EXPECT_TRUE(sent_pnm == got_pnm) << "the saved still differs from the sender's";
    EXPECT_TRUE(a.video->running());
    EXPECT_TRUE(b.video->running());
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The value of key in a resource file's text; empty when missing.
std::string resource(const std::string& text, const std::string& key)
{
    size_t at = text.find(key + ":");
    if (at == std::string::npos)
        return "";
    at = text.find_first_not_of(" \t", at + key.size() + 1);
    return text.substr(at, text.find('\n', at) - at);
}

// The panels of a running program change its pictures and what it sends;
// OK keeps the settings, the menu's Exit ends the program cleanly (no
// sanitizer report, status 0), and the next start applies them. Every
// window of the session is kept as a picture for a person to look at.
TEST_F(Session, PanelsDriveTheProgramAndTheSettingsOutliveARestart)
{
    Participant& a = join({}, kWatched);
    Participant& b = join({}, kWatched);
    start();
    ASSERT_GT(frames_grow(a, name_of(b), 0), 0) << a.video->err();
    ASSERT_GT(frames_grow(b, name_of(a), 0), 0) << b.video->err();
    std::string of_b = "Lumeno Video: " + name_of(b);
    ASSERT_TRUE(press(a, "remoteSnapButton", of_b)) << a.video->err();
    ASSERT_TRUE(wait_windows("Lumeno Video: Snap of " + name_of(b), 1));

    // Brightness: the slider's trough left of its thumb steps it down.
    const std::string controls = "Lumeno Video: Controls";
    ASSERT_TRUE(menu(a, "controlsButton")) << a.video->err();
    Place canvas, trough;
    ASSERT_TRUE(find(a, "remoteCanvas", of_b, &canvas, 5000));
    raise(canvas);
    pause_ms(500);
    double before = brightness_at(canvas);
    ASSERT_GE(before, 0) << canvas.x << "," << canvas.y << " " << canvas.width << "x"
                         << canvas.height;
    std::string gamma = dump_value(a, "gamma");
    ASSERT_TRUE(find(a, "controlsWin/Scrollbar", controls, &trough, 5000)) << a.video->err();
    raise(trough);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(click(trough.x + trough.width / 10, trough.y + trough.height / 2));
        pause_ms(300);
    }
    std::string dimmer;
    for (int i = 0; i < 20 && (dimmer = dump_value(a, "gamma")) == gamma; ++i)
        pause_ms(250);
    EXPECT_NE(gamma, dimmer);
    raise(canvas);
    pause_ms(1000);
    EXPECT_LT(brightness_at(canvas), before - 5) << "the remote picture is no darker";

    // The toggles reach the main window.
    struct Toggle {
        const char* widget;
        const char* field;
        const char* value;
    };
    for (const Toggle& t :
         {Toggle{"noMirrorToggle", "mirror", "0"}, Toggle{"pipToggle", "pip", "1"},
          Toggle{"noPipToggle", "pip", "0"}, Toggle{"noPreviewToggle", "previewing", "0"},
          Toggle{"previewToggle", "previewing", "1"}}) {
        ASSERT_TRUE(press(a, t.widget, controls)) << t.widget;
        std::string v;
        for (int i = 0; i < 20 && (v = dump_value(a, t.field)) != t.value; ++i)
            pause_ms(250);
        EXPECT_EQ(t.value, v) << t.widget;
    }

    // Performance: the lowest resolution and a slower frame rate are what
    // the receiver gets.
    const std::string prefs = "Lumeno Video: Performance settings";
    ASSERT_TRUE(menu(a, "preferencesButton")) << a.video->err();
    ASSERT_TRUE(press(a, "lowPictToggle", prefs));
    std::string width;
    for (int i = 0; i < 20 && (width = dump_value(a, "send_width")) != "160"; ++i)
        pause_ms(250);
    EXPECT_EQ("160", width);
    EXPECT_TRUE(b.video->wait_for_stderr(
        "status: " + name_of(a) + " changed picture quality to low", 1, 10000));
    pause_ms(500);
    int fast = frames_during(b, name_of(a), 2000);
    ASSERT_TRUE(find(a, "preferencesWin/Scrollbar", prefs, &trough, 5000));
    raise(trough);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(click(trough.x + trough.width / 20, trough.y + trough.height / 2));
        pause_ms(200);
    }
    int limit = std::atoi(dump_value(a, "fps_limit").c_str());
    EXPECT_LT(limit, 5);
    pause_ms(500);
    int slow = frames_during(b, name_of(a), 2000);
    EXPECT_LT(slow * 2, fast) << "fast " << fast << " slow " << slow;
    int n = frames_of(b, name_of(a));
    EXPECT_GT(frames_grow(b, name_of(a), n), n) << "the pictures stopped";

    keep_pictures({&a, &b});

    ASSERT_TRUE(press(a, "OK", prefs));
    ASSERT_TRUE(press(a, "OK", controls));
    std::string file = a.ins->home->path() + "/.lumeno-defaults";
    std::string text;
    for (int i = 0; i < 20 && resource(text = read_text(file), "LumenoVideo.Brightness").empty();
         ++i)
        pause_ms(250);
    EXPECT_EQ("Low", resource(text, "LumenoVideo.Resolution")) << text;
    EXPECT_EQ(std::to_string(limit), resource(text, "LumenoVideo.MotionSpeed")) << text;
    EXPECT_EQ("False", resource(text, "LumenoVideo.Mirror")) << text;
    int stored = std::atoi(resource(text, "LumenoVideo.Brightness").c_str());
    EXPECT_LT(stored, 30) << text;

    // Leave, then the menu's Exit.
    harness::Result r = a.ins->lumeno({"end"});
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_TRUE(wait_windows(of_b, 0));
    ASSERT_TRUE(menu(a, "exitButton"));
    ASSERT_TRUE(a.video->wait_exit(20000)) << a.video->err();
    EXPECT_EQ(0, a.video->exit_code()) << a.video->err();
    EXPECT_EQ(std::string::npos, a.video->err().find("Sanitizer")) << a.video->err();
    EXPECT_EQ(std::string::npos, a.video->err().find("runtime error")) << a.video->err();

    // The next start applies what was kept.
    ASSERT_TRUE(restart(a)) << a.video->err();
    ASSERT_TRUE(a.video->wait_for_stderr("status: Initializing......\n", 1, 15000))
        << a.video->err();
    char want[16];
    std::snprintf(want, sizeof want, "%.2f", stored * 0.05);
    EXPECT_EQ(want, dump_value(a, "gamma")) << a.video->err();
    EXPECT_EQ("0", dump_value(a, "mirror"));
    EXPECT_EQ("160", dump_value(a, "send_width"));
    EXPECT_EQ(std::to_string(limit), dump_value(a, "fps_limit"));

    // The next conference's pictures are drawn with the kept brightness:
    // A's picture of B is darker than B's of A, from the same camera
    // pattern at the default brightness.
    start();
    ASSERT_GT(frames_grow(a, name_of(b), 0), 0) << a.video->err();
    ASSERT_GT(frames_grow(b, name_of(a), 0), 0) << b.video->err();
    Place at_a, at_b;
    ASSERT_TRUE(find(a, "remoteCanvas", of_b, &at_a, 5000));
    ASSERT_TRUE(find(b, "remoteCanvas", "Lumeno Video: " + name_of(a), &at_b, 5000));
    raise(at_a);
    raise(at_b);
    pause_ms(1000);
    double dark = brightness_at(at_a), bright = brightness_at(at_b);
    EXPECT_LT(dark, bright - 10) << dark << " " << bright;
}

}  // namespace
