#ifndef APP_TESTS_LIVEFIXTURE_H
#define APP_TESTS_LIVEFIXTURE_H

// Real programs: rpcbind, the registry, one manager per participant and
// lumenovid instances with synthetic cameras on one private X server per
// test suite.

#include <gtest/gtest.h>
// After the test framework, whose names the X headers' macros would hit.
#include <X11/Xlib.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "conf/tests/Conference.h"
#include "tests/harness/Process.h"
#include "tests/harness/Xvfb.h"

namespace livetest {

struct Participant {
    std::unique_ptr<conftest::Instance> ins;
    std::unique_ptr<harness::Process> video;
    std::vector<std::string> args, env;
    int dumps = 0;
    // What runs the participant's programs in a test host of their own;
    // empty on this machine's own network.
    std::vector<std::string> prefix;
    // When its program was last started.
    std::chrono::steady_clock::time_point started;
};

// The program's status lines on standard error and its widget dump.
extern const std::vector<std::string> kWatched;
void pause_ms(int ms);

// A shown widget or gadget, in root coordinates.
struct Place {
    int x = 0, y = 0, width = 0, height = 0;
    std::string title;  // of its shell
};

class LiveFixture : public ::testing::Test {
protected:
    // What the suite's server is like; a suite changes it before calling
    // SetUpTestSuite.
    struct Screen {
        int width = 1600, height = 1200;
        bool window_manager = false;  // twm, which frames and places
        // Dialogs get title bars, and a title bar moves its window under
        // the pointer, as the system's own settings of twm have it.
        bool title_moves = false;
    };
    static Screen& screen();
    static void SetUpTestSuite();
    // SetUpTestSuite for a screen of this size under twm.
    static void SetUpManagedScreen(int width, int height, bool title_moves = false);
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    std::vector<std::string> env_of(Participant& p, const std::vector<std::string>& extra);
    // A participant with its manager and a registered lumenovid; prefix
    // and addr place it in a test host, settings go to its settings file;
    // program replaces the built lumenovid.
    Participant& join(const std::vector<std::string>& args = {},
                      const std::vector<std::string>& env = {},
                      const std::vector<std::string>& prefix = {},
                      const std::string& addr = "127.0.0.1", const std::string& settings = "",
                      const std::string& program = "");
    // Starts p's program again, with its home and manager kept.
    bool restart(Participant& p);
    void start(const std::vector<std::string>& opts = {});

    // The state dump's frame count for the window object of name; -1
    // when it has none, -2 when no dump came.
    int frames_of(Participant& p, const std::string& name);
    std::string dump_value(Participant& p, const std::string& field);
    // A new state dump of p, from its first line on.
    std::string last_dump(Participant& p);
    // Waits until the count grows past since; the last count.
    int frames_grow(Participant& p, const std::string& name, int since, int timeout_ms = 15000);
    // The shown widgets of p's program (it must run with
    // LUMENOVID_DUMP_WIDGETS=1), by "shell/name"; several of one name
    // in different shells are told apart by their titles.
    std::multimap<std::string, Place> widgets(Participant& p);
    // Waits until "shell/name" is shown (with that shell title, when
    // given) and clicks it with the real pointer.
    bool press(Participant& p, const std::string& widget, const std::string& title = "",
               int timeout_ms = 10000);
    // The text that "shell/name" (a name alone: in any shell) shows in
    // p's windows, its line breaks restored, once it holds part; when it
    // never does, the last text seen of it ("" for none).
    std::string shown_text(Participant& p, const std::string& widget, const std::string& part,
                           int timeout_ms = 20000);
    bool find(Participant& p, const std::string& widget, const std::string& title, Place* out,
              int timeout_ms);
    bool click(int x, int y, int button = 1);
    // Raises the top-level window holding a widget above the others;
    // false when there is none.
    bool raise(const Place& at);

    std::vector<Window> windows_titled(const std::string& title);
    // Those of them that p's program shows: its main window carries its
    // own name, and its other windows' resource ids share their top bits.
    std::vector<Window> own_windows(Participant& p, const std::string& title);
    // Top-level windows whose title starts with prefix.
    std::vector<Window> windows_starting(const std::string& prefix);
    bool wait_windows(const std::string& title, size_t count, int timeout_ms = 15000);
    // The window manager's close request to a top-level window.
    void delete_request(Window w);
    // Distinct pixel values in a window: a picture has many, a form few.
    size_t colours_in(Window w, std::vector<unsigned long>* pixels = nullptr);
    // The mean of red, green and blue over a part of the screen.
    double brightness_at(const Place& at);

    std::string name_of(Participant& p) { return p.ins->login; }
    std::string xdisplay() const { return xserver->display_name(); }
    // The frame around a top-level window in root coordinates (the
    // window's own box without a window manager).
    Place frame_of(Window w);

    Display* display = nullptr;
    std::vector<std::unique_ptr<Participant>> people;

private:
    static harness::Xvfb* xserver;
    static harness::Process* wm;
    static std::string twm_rc;
};

}  // namespace livetest

#endif
