// Where the windows of a call go on a screen with a real window manager:
// read back from the frames it drew around them.

#include <gtest/gtest.h>
// After the test framework, whose names the X headers' macros would hit.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/LiveFixture.h"

using livetest::Participant;
using livetest::Place;

namespace {

const std::vector<std::string> kWatched = {"LUMENOVID_ECHO_STATUS=1", "LUMENOVID_DUMP_WIDGETS=1"};

void pause_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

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
    static void SetUpTestSuite()
    {
        screen().width = 1024;
        screen().height = 768;
        screen().window_manager = true;
        LiveFixture::SetUpTestSuite();
    }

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
        const Window client = ~Window(0x1fffff);
        for (Participant* o : others)
            for (Window w : windows_titled("Lumeno Video: " + name_of(*o)))
                if ((w & client) == (main[0] & client))
                    out.push_back(frame_of(w));
        return out;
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
            if (same && apart(now, 1024, 768))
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

}  // namespace
