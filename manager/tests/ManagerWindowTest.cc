// The manager's window, used as a person would: a call rings in it, and
// its buttons answer, leave and call, clicked on a private X server with
// a real window manager.

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conf/tests/Conference.h"
#include "conf/tests/Services.h"
#include "manager/MgrProto.h"
#include "tests/harness/Xvfb.h"

using conftest::Instance;

namespace {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REGISTRY_REQUIRED();
        if (access("/usr/bin/twm", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0)
            GTEST_SKIP() << "needs twm and xdotool";
        ASSERT_TRUE(x.ok()) << x.error();
        wm = std::make_unique<harness::Process>(std::vector<std::string>{"/usr/bin/twm"},
                                                std::vector<std::string>{display()});
    }
    std::string display() const { return "DISPLAY=" + x.display_name(); }

    // Clicks the named button where the window says it is now, and said
    // it was the time before: the window manager may still be placing it.
    bool click(harness::Process& win, const std::string& name)
    {
        std::string was;
        for (int tries = 0; tries < 50; ++tries) {
            int before = count(win.err(), "Ringing=");
            win.signal(SIGUSR2);
            if (!win.wait_for_stderr("Ringing=", before + 1, 5000))
                return false;
            const std::string& e = win.err();
            std::istringstream in(e.substr(last_dump(e)));
            std::string line;
            while (std::getline(in, line)) {
                int x0, y0, w, h;
                char n[64];
                if (std::sscanf(line.c_str(), "Widget=%d %d %d %d %63s", &x0, &y0, &w, &h, n) ==
                        5 &&
                    name == n) {
                    if (line != was) {
                        was = line;
                        break;
                    }
                    harness::Result r =
                        harness::run({"/usr/bin/xdotool", "mousemove", std::to_string(x0 + w / 2),
                                      std::to_string(y0 + h / 2), "click", "1"},
                                     {display()}, 10000);
                    return r.exit_code == 0;
                }
            }
            // Not shown yet.
            usleep(200000);
        }
        return false;
    }

    // The window's latest account of its widgets.
    std::string dump(harness::Process& win)
    {
        int before = count(win.err(), "Ringing=");
        win.signal(SIGUSR2);
        if (!win.wait_for_stderr("Ringing=", before + 1, 5000))
            return "";
        const std::string& e = win.err();
        size_t from = e.rfind("Ringing=", e.rfind("Ringing=") - 1);
        return e.substr(from == std::string::npos ? 0 : from);
    }
    // Until the window's buttons are sensitive as want says ("NAME 1" ...).
    bool sensitive(harness::Process& win, const std::vector<std::string>& want)
    {
        for (int tries = 0; tries < 50; ++tries) {
            std::string d = dump(win);
            bool all = !d.empty();
            for (const std::string& w : want)
                all = all && d.find("Sensitive=" + w + "\n") != std::string::npos;
            if (all)
                return true;
            usleep(200000);
        }
        return false;
    }
    static std::string read_file(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static int count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; ++p)
            ++n;
        return n;
    }
    // Where the last dump of widget places begins.
    static size_t last_dump(const std::string& e)
    {
        size_t end = e.rfind("Ringing=");
        size_t prev = end == 0 ? std::string::npos : e.rfind("Ringing=", end - 1);
        return prev == std::string::npos ? 0 : prev;
    }

    harness::Xvfb x;
    std::unique_ptr<harness::Process> wm;
};

TEST_F(WindowTest, ACallRingsInTheWindowAndItsButtonsAnswer)
{
    Instance a(6), b(7);
    a.mgr_options = {"-n", "Ann Example"};
    b.mgr_options = {"-n", "Bob Example"};
    // Settings of other programs, and the user's own lines, that the
    // window's saves keep.
    const std::string settings = b.home->path() + "/.lumeno-defaults";
    const std::string theirs = "! mine\nLumenoVideo.Resolution:   High\n\n#include \"none\"\n";
    std::ofstream(settings) << theirs;
    ASSERT_TRUE(a.start_manager()) << a.mgr->err();
    ASSERT_TRUE(b.start_manager()) << b.mgr->err();
    ASSERT_TRUE(a.start_peer()) << a.peer->err();
    ASSERT_TRUE(b.start_peer()) << b.peer->err();
    std::vector<std::string> env = b.env();
    env.push_back(display());
    env.push_back("LUMENO_DUMP_WIDGETS=1");
    // At the screen's right edge, where every longer line would widen it
    // off the screen.
    harness::Process win({harness::bin_dir() + "/lumeno", "-geometry", "-0+20"}, env);
    ASSERT_TRUE(win.wait_catches(SIGUSR2, 20000)) << win.err();
    // The Call field offers the people the registry knows.
    EXPECT_TRUE(win.wait_for_stderr("Callable=" + a.key, 1, 15000)) << win.err();

    // Rung with the window open, the call waits for a person: Accept.
    std::vector<std::string> call = {harness::bin_dir() + "/lumeno", "call", b.mgraddr};
    harness::Process first(call, a.env());
    ASSERT_TRUE(click(win, "accept")) << win.err();
    ASSERT_TRUE(first.wait_exit(20000));
    EXPECT_EQ(ST_OK, first.exit_code()) << first.out();
    EXPECT_NE(std::string::npos, first.out().find("added " + b.key + ": accepted")) << first.out();
    // Each participant by name, key and state; Remove and End are the
    // initiator's.
    EXPECT_TRUE(
        win.wait_for_stderr("Participant=Bob Example  " + b.key + "  in the call", 1, 15000))
        << win.err();
    EXPECT_TRUE(win.wait_for_stderr(
        "Participant=Ann Example  " + a.key + "  in the call, sending video, audio muted\n", 1,
        15000))
        << win.err();
    EXPECT_TRUE(sensitive(win, {"removeButton 0", "endButton 0", "leaveButton 1"})) << win.err();
    // The list of the longest line stays on the screen, scrolling sideways.
    std::string d = dump(win);
    size_t at = d.find(" participants\n");
    ASSERT_NE(std::string::npos, at) << d;
    int x0 = 0, w = 0;
    ASSERT_EQ(2, std::sscanf(d.c_str() + d.rfind("Widget=", at), "Widget=%d %*d %d", &x0, &w)) << d;
    EXPECT_LE(x0 + w, 640) << "the window left the screen:\n" << d;

    // Leave: the other is the last one, and the call is over for it.
    ASSERT_TRUE(click(win, "leaveButton")) << win.err();
    EXPECT_TRUE(win.wait_for_stderr("Participants=0", 1, 15000)) << win.err();
    EXPECT_TRUE(win.wait_for_stderr("Answer=left conference", 1, 15000)) << win.err();
    harness::Result l = a.lumeno({"list"});
    EXPECT_NE(std::string::npos, l.out.find("the call is over")) << l.out;

    // Decline: the caller is told so, with its own status.
    harness::Process second(call, a.env());
    ASSERT_TRUE(click(win, "decline")) << win.err();
    ASSERT_TRUE(second.wait_exit(20000));
    EXPECT_EQ(ST_DECLINED, second.exit_code()) << second.out();
    EXPECT_NE(std::string::npos, second.out().find(b.key + " declined the call")) << second.out();

    // Typed into the Call field and called with the button.
    ASSERT_TRUE(click(win, "callField")) << win.err();
    harness::run({"/usr/bin/xdotool", "type", a.key}, {display()}, 10000);
    ASSERT_TRUE(click(win, "callButton")) << win.err();
    EXPECT_TRUE(win.wait_for_stderr("Answer=conference", 1, 20000)) << win.err();
    EXPECT_NE(std::string::npos, win.err().find("added " + a.key + ": accepted")) << win.err();
    EXPECT_TRUE(win.wait_for_stderr("  " + a.key + "  in the call", 2, 15000)) << win.err();
    EXPECT_TRUE(sensitive(win, {"removeButton 1", "endButton 1", "leaveButton 1"})) << win.err();
    ASSERT_TRUE(click(win, "endButton")) << win.err();
    EXPECT_TRUE(win.wait_for_stderr("Answer=ended", 1, 15000)) << win.err();

    // The next session offers the call made in this one, and rings for as
    // long as the settings file says; the file kept what was there.
    win.signal(SIGTERM);
    ASSERT_TRUE(win.wait_exit(10000));
    std::string now = read_file(settings);
    EXPECT_EQ(theirs, now.substr(0, theirs.size())) << now;
    EXPECT_NE(std::string::npos, now.find("\nLumeno.recentCalls:\t" + a.key + "\n")) << now;
    std::ofstream(settings, std::ios::app) << "Lumeno.ringTimeout: 2\n";
    harness::Process next({harness::bin_dir() + "/lumeno", "-geometry", "+20+20"}, env);
    ASSERT_TRUE(next.wait_catches(SIGUSR2, 20000)) << next.err();
    EXPECT_NE(std::string::npos, next.err().find("Offered=" + a.key + "\n")) << next.err();
    harness::Process unanswered(call, a.env());
    ASSERT_TRUE(unanswered.wait_exit(20000)) << "rang for longer than the window's setting";
    EXPECT_EQ(ST_NOANSWER, unanswered.exit_code()) << unanswered.out();
}

}  // namespace
