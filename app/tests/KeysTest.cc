// The keys of the main window's menus, pressed on the keyboard as a
// person would, under a real window manager, and what each does.

#include <gtest/gtest.h>
// After the test framework, whose names the X headers' macros would hit.
#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/LiveFixture.h"
#include "tests/harness/Process.h"

using livetest::Participant;
using livetest::Place;

namespace {

class Keys : public livetest::LiveFixture {
protected:
    static void SetUpTestSuite() { SetUpManagedScreen(1024, 768); }

    // The pointer into the window gives it the focus (the window
    // manager's focus follows the pointer), then the keys go.
    bool key(const Place& in, const std::string& keys)
    {
        harness::Result r =
            harness::run({"/usr/bin/xdotool", "mousemove", std::to_string(in.x + in.width / 2),
                          std::to_string(in.y + in.height / 2), "sleep", "0.2", "key", keys},
                         {"DISPLAY=" + xdisplay()}, 10000);
        return r.exit_code == 0;
    }
    int width_of(Participant& p, const std::string& widget)
    {
        Place pl;
        return find(p, widget, "", &pl, 5000) ? pl.width : -1;
    }
};

TEST_F(Keys, TheMenuKeysDoWhatTheirLabelsSay)
{
    // No help file: F1 opens nothing that outlives the test, and says so.
    Participant& a =
        join({}, {"LUMENOVID_ECHO_STATUS=1", "LUMENOVID_DUMP_WIDGETS=1", "HHPATH=/nonexistent"});
    Place canvas;
    ASSERT_TRUE(find(a, "previewCanvas", "", &canvas, 10000)) << a.video->err();
    const int width = canvas.width;

    struct {
        const char* keys;
        const char* says;
    } mutes[] = {
        {"alt+v", "Muting outgoing video. Press mute to resume"},
        {"alt+v", "Outgoing video resumed"},
        {"alt+a", "Muting outgoing audio. Press mute to resume"},
        {"alt+a", "Outgoing audio resumed"},
        {"F1", "Opening help..."},
    };
    for (const auto& m : mutes) {
        SCOPED_TRACE(m.keys);
        std::string line = std::string("status: ") + m.says + "\n";
        int before = 0;
        for (size_t at = a.video->err().find(line); at != std::string::npos;
             at = a.video->err().find(line, at + 1))
            ++before;
        ASSERT_TRUE(key(canvas, m.keys));
        EXPECT_TRUE(a.video->wait_for_stderr(line, before + 1, 10000)) << a.video->err();
    }

    ASSERT_TRUE(key(canvas, "alt+i"));
    int zoomed = -1;
    for (int i = 0; i < 25 && (zoomed = width_of(a, "previewCanvas")) == width; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(2 * width, zoomed);
    ASSERT_TRUE(find(a, "previewCanvas", "", &canvas, 5000));
    ASSERT_TRUE(key(canvas, "alt+o"));
    int back = -1;
    for (int i = 0; i < 25 && (back = width_of(a, "previewCanvas")) != width; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(width, back);

    // Last: the window it opens may take the pointer, and the keys with it.
    ASSERT_TRUE(find(a, "previewCanvas", "", &canvas, 5000));
    ASSERT_TRUE(key(canvas, "alt+p"));
    EXPECT_TRUE(wait_windows("Lumeno Video: Performance settings", 1)) << a.video->err();
}

}  // namespace
