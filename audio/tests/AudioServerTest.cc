// The audio program on a real sound server the test starts: a server
// with null sinks in the test's own folder, the program's microphone and
// loudspeaker on them, and the test's own ear on the loudspeaker's
// monitor (and its own mouth on the microphone's sink).

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioFormat.h"
#include "audio/Mixer.h"
#include "audio/PulseServer.h"
#include "audio/ToneDetect.h"
#include "audio/ToneSource.h"
#include "conf/tests/Conference.h"
#include "conf/tests/Services.h"
#include "tests/harness/Process.h"
#include "tests/harness/SoundServer.h"
#include "tests/harness/Xvfb.h"

using conftest::Instance;

namespace {

typedef std::vector<int16_t> Samples;

// The test's own client: it hears a sink's monitor and may speak a tone
// into another sink, in real time.
class Ear {
public:
    Ear(const harness::SoundServer& server, const std::string& monitor,
        const std::string& mouth = "", double hertz = 0)
        : tone_(hertz > 0 ? hertz : 1)
    {
        server.use_here();
        pulse_ = std::make_unique<PulseServer>();
        pulse_->want_record(monitor);
        if (!mouth.empty())
            pulse_->want_playback(mouth);
        speaks_ = !mouth.empty();
        start_ = std::chrono::steady_clock::now();
    }

    // Listens for up to 20 s until the last half second passes check.
    bool hears(const std::function<bool(const Samples&)>& check)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        last_.clear();
        while (std::chrono::steady_clock::now() < until) {
            for (int i = 0; i < 25; i++)
                take(1);
            Samples s;
            for (const Samples& f : last_)
                s.insert(s.end(), f.begin(), f.end());
            if (last_.size() == 25 && check(s))
                return true;
        }
        return false;
    }

    // What the last half second held, for a failure's message.
    std::string heard(double hz) const
    {
        Samples s;
        for (const Samples& f : last_)
            s.insert(s.end(), f.begin(), f.end());
        double sum = 0;
        for (int16_t v : s)
            sum += double(v) * v;
        char text[160];
        std::snprintf(text, sizeof text, "heard %zu frames, level %.0f, %.0f Hz share %.2f\n",
                      last_.size(), s.empty() ? 0.0 : std::sqrt(sum / s.size()), hz,
                      s.empty() ? 0.0 : tone_share(s.data(), int(s.size()), hz, AUDIO_RATE));
        return text;
    }

private:
    // One frame's time: the tone spoken as the clock asks, what is heard kept.
    void take(int frames)
    {
        std::string news;
        for (int n = 0; n < frames;) {
            while (pulse_->poll(&news) != END_NONE) {
            }
            auto now = std::chrono::steady_clock::now();
            long due = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count() /
                       AUDIO_FRAME_MS;
            while (speaks_ && spoken_ < due) {
                int16_t f[AUDIO_FRAME];
                tone_.read(f);
                pulse_->write(f);
                spoken_++;
            }
            Samples f(AUDIO_FRAME);
            if (pulse_->read(f.data())) {
                last_.push_back(f);
                if (last_.size() > 25)
                    last_.pop_front();
                n++;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    ToneSource tone_;
    std::unique_ptr<PulseServer> pulse_;
    bool speaks_ = false;
    long spoken_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::deque<Samples> last_;
};

bool has(const Samples& s, double hz)
{
    return tone_present(s.data(), static_cast<int>(s.size()), hz, AUDIO_RATE);
}

// No frame louder than a whisper.
bool quiet(const Samples& s)
{
    for (size_t at = 0; at + AUDIO_FRAME <= s.size(); at += AUDIO_FRAME)
        if (frame_level(s.data() + at) > 100)
            return false;
    return true;
}

class AudioServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        REGISTRY_REQUIRED();
        if (!harness::SoundServer::available())
            GTEST_SKIP() << "no sound server to test with";
    }

    void TearDown() override
    {
        harness::stop_all(aud);
        aud.clear();
        ins.clear();
        server.stop();
    }

    // A participant whose audio program has these ends.
    void join(const std::string& source, const std::string& sink, bool video = false,
              const std::vector<std::string>& more_env = {},
              const std::vector<std::string>& window = {})
    {
        int i = static_cast<int>(ins.size());
        ins.push_back(std::make_unique<Instance>(i));
        Instance& in = *ins.back();
        if (!settings.empty()) {
            FILE* f = std::fopen((in.home->path() + "/.lumeno-defaults").c_str(), "w");
            ASSERT_TRUE(f);
            std::fputs(settings.c_str(), f);
            std::fclose(f);
            settings.clear();
        }
        ASSERT_TRUE(in.start_manager()) << in.mgr->err();
        if (video) {
            ASSERT_TRUE(in.start_peer()) << in.mgr->err();
        }
        std::vector<std::string> env = in.env();
        for (const std::string& e : server.env())
            if (e.compare(0, 5, "HOME=") != 0 && e.compare(0, 16, "XDG_RUNTIME_DIR=") != 0)
                env.push_back(e);
        env.insert(env.end(), more_env.begin(), more_env.end());
        // A steady test tone is what the noise suppressor is there to take
        // away: these tests are of the way through the server.
        std::vector<std::string> argv{harness::bin_dir() + "/lumenoaud",
                                      "-source",
                                      source,
                                      "-sink",
                                      sink,
                                      "-echocancel",
                                      "off"};
        if (window.empty())
            argv.push_back("-nowindow");
        argv.insert(argv.end(), window.begin(), window.end());
        aud.push_back(std::make_unique<harness::Process>(argv, env));
        ASSERT_TRUE(in.mgr->wait_for_stderr("application Lumeno Audio registered", 1, 15000))
            << in.mgr->err() << aud.back()->err();
        ASSERT_TRUE(aud.back()->wait_catches(SIGUSR1, 5000));
    }

    void start_call()
    {
        harness::Result r = ins[0]->lumeno({"start", ins[1]->mgraddr});
        ASSERT_EQ(0, r.exit_code) << r.out << r.err;
        for (auto& a : aud)
            ASSERT_TRUE(a->wait_for_stderr("Hearing ", 1, 20000)) << a->err();
    }

    // The program's state dump, the last one only.
    std::string dump(size_t i)
    {
        aud[i]->signal(SIGUSR2);
        if (!aud[i]->wait_for_stderr("AudioApp::dump_end\n", ++dumps[i], 5000))
            return "";
        const std::string& e = aud[i]->err();
        size_t end = e.rfind("AudioApp::dump_end\n");
        size_t from = e.rfind("AudioApp::in_conf=", end);
        return from == std::string::npos ? "" : e.substr(from, end - from);
    }

    // Where a widget the window names is now; false when it is not shown.
    bool place(size_t i, const std::string& widget, int* x, int* y, int* w, int* h)
    {
        std::string d = dump(i);
        for (size_t at = d.find("AudioWindow::widget="); at != std::string::npos;
             at = d.find("AudioWindow::widget=", at + 1)) {
            char name[64] = "";
            if (std::sscanf(d.c_str() + at, "AudioWindow::widget=%d %d %d %d %63s", x, y, w, h,
                            name) == 5 &&
                widget == name)
                return true;
        }
        return false;
    }

    // The user file of the next participant to join.
    std::string settings;
    harness::SoundServer server;
    std::map<size_t, int> dumps;
    std::vector<std::unique_ptr<Instance>> ins;
    std::vector<std::unique_ptr<harness::Process>> aud;
};

}  // namespace

// A's microphone is the sink "mic" the test speaks 440 Hz into; B plays
// on "out". The tone comes out of B's loudspeaker, not while A is muted;
// when A's microphone goes away, A mutes and tells its video program.
TEST_F(AudioServer, ToneThroughTheServerMuteSilencesALostMicrophoneMutesAndTellsTheVideo)
{
    ASSERT_TRUE(server.start({"out", "mic"})) << server.log();
    join("pulse:mic.monitor", "none", true);
    join("none", "pulse:out");
    start_call();
    ASSERT_TRUE(aud[0]->wait_for_stderr("Microphone mic.monitor", 1, 10000)) << aud[0]->err();
    ASSERT_TRUE(aud[1]->wait_for_stderr("Loudspeaker out", 1, 10000)) << aud[1]->err();

    Ear ear(server, "out.monitor", "mic", 440);
    EXPECT_TRUE(ear.hears([](const Samples& s) { return has(s, 440); }))
        << ear.heard(440) << aud[0]->err() << aud[1]->err();
    aud[0]->signal(SIGUSR1);
    ASSERT_TRUE(aud[0]->wait_for_stderr("Microphone muted", 1, 5000));
    EXPECT_TRUE(ear.hears(quiet)) << ear.heard(440);
    aud[0]->signal(SIGUSR1);
    ASSERT_TRUE(aud[0]->wait_for_stderr("Microphone on", 1, 5000));
    EXPECT_TRUE(ear.hears([](const Samples& s) { return has(s, 440); })) << ear.heard(440);

    // The device goes: the microphone is muted as if by its user, and
    // the video program hears of it (code 1: audio off).
    ASSERT_TRUE(server.unload_sink("mic"));
    EXPECT_TRUE(aud[0]->wait_for_stderr("The microphone went away", 1, 10000)) << aud[0]->err();
    EXPECT_TRUE(aud[0]->wait_for_stderr("Microphone muted", 2, 5000)) << aud[0]->err();
    EXPECT_TRUE(ins[0]->peer_says("DATA " + ins[0]->key + " code=1")) << ins[0]->peer->err();
    EXPECT_TRUE(aud[0]->running());
}

// The microphone's descriptor wakes its reader once a whole frame is
// there, and each time it does the frame is there to read.
TEST_F(AudioServer, TheMicrophoneSaysWhenAFrameIsThere)
{
    ASSERT_TRUE(server.start({"mic"})) << server.log();
    server.use_here();
    PulseServer mic;
    mic.want_record("mic.monitor");
    int frames = 0, wakes = 0;
    std::string news;
    for (int tries = 0; tries < 200 && wakes < 25; tries++) {
        while (mic.poll(&news) != END_NONE) {
        }
        struct pollfd p = {mic.capture_fd(), POLLIN, 0};
        if (poll(&p, 1, 50) != 1)
            continue;
        wakes++;
        int16_t f[AUDIO_FRAME];
        EXPECT_TRUE(mic.read(f)) << "woken without a frame, wake " << wakes;
        for (frames++; mic.read(f); frames++) {
        }
    }
    EXPECT_EQ(25, wakes);
    EXPECT_GE(frames, wakes);
}

// No server when B joins: it says so and stays in the conference; a
// server that starts later is found and A's tone comes out of it.
TEST_F(AudioServer, NoServerStaysInTheConferenceAndALaterServerIsUsed)
{
    join("tone:440", "none");
    join("none", "pulse:out");
    ASSERT_TRUE(aud[1]->wait_for_stderr("No sound server", 1, 10000)) << aud[1]->err();
    start_call();
    ASSERT_TRUE(server.start({"out"})) << server.log();
    ASSERT_TRUE(aud[1]->wait_for_stderr("Loudspeaker out", 1, 10000)) << aud[1]->err();
    Ear ear(server, "out.monitor");
    EXPECT_TRUE(ear.hears([](const Samples& s) { return has(s, 440); }))
        << ear.heard(440) << aud[1]->err();
}

// A's window under a window manager: the server's devices are offered,
// B is listed as talking while its tone comes and quiet once B mutes, and
// a click on Mute mutes A and tells A's video program.
TEST_F(AudioServer, TheWindowListsDevicesAndPeopleAndItsMuteReachesTheVideo)
{
    if (access("/usr/bin/twm", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "needs twm and xdotool";
    harness::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    const std::string display = "DISPLAY=" + x.display_name();
    harness::Process wm({"/usr/bin/twm"}, {display});
    ASSERT_TRUE(server.start({"out", "mic"})) << server.log();
    settings = "LumenoAudio.Volume:\t50\n";
    join("pulse:mic.monitor", "pulse:out", true, {display}, {"-geometry", "+20+20"});
    join("tone:440", "none");
    start_call();

    auto says = [&](const std::string& what) {
        for (int i = 0; i < 100; i++) {
            if (dump(0).find(what) != std::string::npos)
                return true;
            usleep(100000);
        }
        return false;
    };
    EXPECT_TRUE(says("AudioWindow::source=mic.monitor\n")) << aud[0]->err();
    EXPECT_TRUE(says("AudioWindow::sink=out\n"));
    EXPECT_TRUE(says("  talking  loss ")) << aud[0]->err();

    // Where the toggle is now, then a real click on it.
    int x0 = 0, y0 = 0, w = 0, h = 0;
    ASSERT_TRUE(place(0, "muteToggle", &x0, &y0, &w, &h)) << dump(0);
    harness::Result r = harness::run({"/usr/bin/xdotool", "mousemove", std::to_string(x0 + w / 2),
                                      std::to_string(y0 + h / 2), "click", "1"},
                                     {display}, 10000);
    ASSERT_EQ(0, r.exit_code) << r.err;
    EXPECT_TRUE(aud[0]->wait_for_stderr("Microphone muted", 1, 10000)) << aud[0]->err();
    EXPECT_TRUE(ins[0]->peer_says("DATA " + ins[0]->key + " code=1")) << ins[0]->peer->err();
    EXPECT_TRUE(says("AudioWindow::muted=1\n"));

    aud[1]->signal(SIGUSR1);
    EXPECT_TRUE(says("  quiet  loss ")) << dump(0);

    // The volume the user file gave, a step up by a click in the trough,
    // kept in the file for next time.
    EXPECT_TRUE(says("AudioWindow::volume=50\n"));
    ASSERT_TRUE(place(0, "volumeTrough", &x0, &y0, &w, &h));
    r = harness::run({"/usr/bin/xdotool", "mousemove", std::to_string(x0 + w - 4),
                      std::to_string(y0 + h / 2), "click", "1"},
                     {display}, 10000);
    ASSERT_EQ(0, r.exit_code) << r.err;
    std::string d;
    for (int i = 0; i < 50 && (d = dump(0)).find("AudioWindow::volume=50\n") != std::string::npos;
         i++)
        usleep(100000);
    size_t at = d.find("AudioWindow::volume=");
    ASSERT_NE(std::string::npos, at) << d;
    const int volume = std::atoi(d.c_str() + at + 20);
    EXPECT_GT(volume, 50);
    aud[0]->signal(SIGTERM);
    ASSERT_TRUE(aud[0]->wait_exit(10000));
    FILE* f = std::fopen((ins[0]->home->path() + "/.lumeno-defaults").c_str(), "r");
    ASSERT_TRUE(f);
    char text[4096] = "";
    text[std::fread(text, 1, sizeof text - 1, f)] = '\0';
    std::fclose(f);
    EXPECT_NE(nullptr,
              std::strstr(text, ("LumenoAudio.Volume:\t" + std::to_string(volume) + "\n").c_str()))
        << text;
}
