// The audio program's window on a private X server: the toolkit's
// options place and name it as in any toolkit program, its own options
// still count, and a word that is neither is refused with the usage
// text; in a call its lines are there whole, one for each participant.
// The window is read back by xwininfo, as the server has it.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "conf/tests/Conference.h"
#include "conf/tests/Services.h"
#include "tests/harness/Process.h"
#include "tests/harness/TopWindows.h"
#include "tests/harness/Xvfb.h"

namespace {

// The windows of class LumenoAudio; the toolkit's own small helper
// window shares the class.
std::vector<harness::TopWindow> audio_windows(const std::string& display)
{
    std::vector<harness::TopWindow> out;
    for (const harness::TopWindow& w : harness::top_windows(display))
        if (w.cls == "LumenoAudio" && w.width > 1)
            out.push_back(w);
    return out;
}

// The boxes of the window's lines for the participants, in root
// coordinates, from the program's state dump.
std::vector<harness::TopWindow> person_lines(harness::Process& aud, int* dumps)
{
    aud.signal(SIGUSR2);
    std::vector<harness::TopWindow> out;
    if (!aud.wait_for_stderr("AudioApp::dump_end\n", ++*dumps, 5000))
        return out;
    const std::string& e = aud.err();
    size_t from = e.rfind("AudioWindow::message=");
    for (size_t at = e.find("AudioWindow::widget=", from); at != std::string::npos;
         at = e.find("AudioWindow::widget=", at + 1)) {
        harness::TopWindow w;
        char name[32] = "";
        if (std::sscanf(e.c_str() + at, "AudioWindow::widget=%d %d %d %d %31s", &w.x, &w.y,
                        &w.width, &w.height, name) == 5 &&
            std::string(name) == "person")
            out.push_back(w);
    }
    return out;
}

class AudioOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        REGISTRY_REQUIRED();
        if (access("/usr/bin/xwininfo", X_OK) != 0)
            GTEST_SKIP() << "needs xwininfo";
        ASSERT_TRUE(x.ok()) << x.error();
        ASSERT_TRUE(ins.start_manager()) << ins.mgr->err();
    }

    harness::Xvfb x;
    conftest::Instance ins{0};
};

TEST_F(AudioOptions, TheToolkitsOptionsReachTheWindowAndOtherWordsAreRefused)
{
    struct Case {
        std::vector<std::string> args;
        bool display;
        // The window wanted, or the word refused.
        std::string title;
        int x, y;
        std::string refused;
    };
    const Case cases[] = {
        {{"-geometry", "+300+200"}, true, "Lumeno Audio", 300, 200, ""},
        // Resources go by the name the toolkit gave the application.
        {{"-name", "ntsc", "-geometry", "+40+310"}, true, "Lumeno Audio", 40, 310, ""},
        {{"-xrm", "LumenoAudio.title: Audio of ntsc", "-xrm", "LumenoAudio.geometry: +7+9"},
         true,
         "Audio of ntsc",
         7,
         9,
         ""},
        {{"-bogus"}, true, "", 0, 0, "-bogus"},
        {{"-echocancel", "maybe"}, true, "", 0, 0, "-echocancel"},
        {{"-geometry", "+1+1"}, false, "", 0, 0, "-geometry"},
    };
    int started = 0, n = 0;
    for (const Case& c : cases) {
        std::string what = c.args[0] + (c.display ? ": " : " without a display: ");
        // Its own options among the toolkit's, the sink's file its sign.
        const std::string heard = ins.home->path() + "/heard" + std::to_string(++n) + ".wav";
        std::vector<std::string> argv{harness::bin_dir() + "/lumenoaud", "-source", "tone:440"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.insert(argv.end(), {"-sink", "wav:" + heard});
        std::vector<std::string> env = ins.env();
        if (c.display)
            env.push_back("DISPLAY=" + x.display_name());
        if (!c.refused.empty()) {
            harness::Result r = harness::run(argv, env);
            EXPECT_EQ(2, r.exit_code) << what << r.err;
            EXPECT_NE(r.err.find("lumenoaud: " + c.refused), std::string::npos) << what << r.err;
            EXPECT_NE(r.err.find("usage: lumenoaud"), std::string::npos) << what << r.err;
            continue;
        }
        harness::Process aud(argv, env);
        std::vector<harness::TopWindow> shown;
        for (int i = 0; i < 100 && shown.empty() && aud.running(); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            shown = audio_windows(x.display_name());
        }
        ASSERT_EQ(1u, shown.size()) << what << aud.err();
        EXPECT_EQ(c.title, shown[0].title) << what;
        EXPECT_EQ(c.x, shown[0].x) << what;
        EXPECT_EQ(c.y, shown[0].y) << what;
        EXPECT_TRUE(
            ins.mgr->wait_for_stderr("application Lumeno Audio registered", ++started, 15000))
            << what << aud.err();
        EXPECT_EQ(0, access(heard.c_str(), F_OK)) << what << aud.err();
        aud.signal(SIGTERM);
        EXPECT_TRUE(aud.wait_exit(5000)) << what;
        // Gone before the next case looks for its window.
        for (int i = 0; i < 50 && !audio_windows(x.display_name()).empty(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace

// A three-way call: the window grows a line for each of the other two,
// one below the other, each within the window; "talking" for their tones.
TEST_F(AudioOptions, EachOtherParticipantHasAWholeLineOfItsOwn)
{
    std::vector<std::unique_ptr<conftest::Instance>> others;
    std::vector<std::unique_ptr<harness::Process>> aud;
    for (int i = 1; i <= 2; i++) {
        others.push_back(std::make_unique<conftest::Instance>(i));
        ASSERT_TRUE(others.back()->start_manager()) << others.back()->mgr->err();
        aud.push_back(std::make_unique<harness::Process>(
            std::vector<std::string>{harness::bin_dir() + "/lumenoaud", "-nowindow", "-source",
                                     "tone:" + std::to_string(440 * i), "-sink", "none"},
            others.back()->env()));
    }
    std::vector<std::string> env = ins.env();
    env.push_back("DISPLAY=" + x.display_name());
    aud.push_back(std::make_unique<harness::Process>(
        std::vector<std::string>{harness::bin_dir() + "/lumenoaud", "-source", "none", "-sink",
                                 "none", "-geometry", "+20+20"},
        env));
    harness::Process& mine = *aud.back();
    for (auto& o : others)
        ASSERT_TRUE(o->mgr->wait_for_stderr("application Lumeno Audio registered", 1, 15000))
            << o->mgr->err();
    ASSERT_TRUE(ins.mgr->wait_for_stderr("application Lumeno Audio registered", 1, 15000))
        << mine.err();
    harness::Result r = ins.lumeno({"start", others[0]->mgraddr, others[1]->mgraddr});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;

    int dumps = 0;
    std::vector<harness::TopWindow> lines;
    size_t talking = 0;
    for (int i = 0; i < 100; i++) {
        lines = person_lines(mine, &dumps);
        const std::string& e = mine.err();
        size_t from = e.rfind("AudioWindow::message=");
        talking = 0;
        for (size_t at = e.find("  talking  ", from); at != std::string::npos;
             at = e.find("  talking  ", at + 1))
            ++talking;
        if (lines.size() == 2 && talking == 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(2u, lines.size()) << mine.err();
    std::vector<harness::TopWindow> shown = audio_windows(x.display_name());
    ASSERT_EQ(1u, shown.size());
    const harness::TopWindow& w = shown[0];
    EXPECT_GE(lines[1].y, lines[0].y + lines[0].height) << "the lines share a row";
    for (const harness::TopWindow& l : lines) {
        EXPECT_TRUE(l.x >= w.x && l.x + l.width <= w.x + w.width && l.y >= w.y &&
                    l.y + l.height <= w.y + w.height)
            << "a line at " << l.x << "," << l.y << " " << l.width << "x" << l.height
            << " leaves the window at " << w.x << "," << w.y << " " << w.width << "x" << w.height;
    }
    EXPECT_EQ(2u, talking) << mine.err().substr(mine.err().rfind("AudioWindow::message="));
    harness::stop_all(aud);
}
