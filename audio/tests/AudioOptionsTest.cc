// The audio program's command line on a private X server: the toolkit's
// options place and name its window as in any toolkit program, its own
// options still count, and a word that is neither is refused with the
// usage text. The window is read back by xwininfo, as the server has it.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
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
