// The audio program in conferences on loopback: real managers, the
// registry, three participants with tone sources and WAV sinks. What one
// hears is judged by the frequencies in the last half second of its file.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioFormat.h"
#include "audio/ToneDetect.h"
#include "audio/WavSource.h"
#include "conf/tests/Conference.h"
#include "conf/tests/Services.h"
#include "tests/harness/Process.h"

using conftest::Instance;

namespace {

typedef std::vector<int16_t> Samples;

// The last frames of a WAV file that is still being written.
Samples last_frames(const std::string& path, int frames)
{
    WavSource s(path.c_str(), false);
    std::vector<Samples> all;
    Samples f(AUDIO_FRAME);
    while (s.ok() && s.read(f.data()))
        all.push_back(f);
    Samples out;
    for (size_t i = all.size() > static_cast<size_t>(frames) ? all.size() - frames : 0;
         i < all.size(); i++)
        out.insert(out.end(), all[i].begin(), all[i].end());
    return out;
}

// Waits (within a bound, never measuring) until what the file has
// lately holds passes the check.
bool hears(const std::string& path, const std::function<bool(const Samples&)>& check)
{
    for (int i = 0; i < 150; i++) {
        Samples s = last_frames(path, 25);
        if (s.size() == 25u * AUDIO_FRAME && check(s))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool has(const Samples& s, double hz)
{
    return tone_share(s.data(), static_cast<int>(s.size()), hz, AUDIO_RATE) > 0.1;
}

bool quiet(const Samples& s)
{
    for (int16_t v : s)
        if (v > 200 || v < -200)
            return false;
    return true;
}

class AudioLive : public ::testing::Test {
protected:
    void SetUp() override { REGISTRY_REQUIRED(); }

    void TearDown() override
    {
        for (auto& a : aud)
            if (a && a->running()) {
                a->signal(SIGTERM);
                a->wait_exit(5000);
            }
        aud.clear();
        ins.clear();
    }

    // A participant whose audio program sends source and records to its sink.
    void join(const std::string& source)
    {
        int i = static_cast<int>(ins.size());
        ins.push_back(std::make_unique<Instance>(i));
        ASSERT_TRUE(ins.back()->start_manager()) << ins.back()->mgr->err();
        sinks.push_back(ins.back()->home->path() + "/heard.wav");
        std::vector<std::string> env = ins.back()->env();
        env.push_back("LUMENOAUD_SOURCE=" + source);
        env.push_back("LUMENOAUD_SINK=wav:" + sinks.back());
        aud.push_back(std::make_unique<harness::Process>(
            std::vector<std::string>{harness::bin_dir() + "/lumenoaud", "-nowindow"}, env));
        ASSERT_TRUE(
            ins.back()->mgr->wait_for_stderr("application Lumeno Audio registered", 1, 15000))
            << ins.back()->mgr->err() << aud.back()->err();
        ASSERT_TRUE(aud.back()->wait_catches(SIGUSR1, 5000));
    }

    std::vector<std::unique_ptr<Instance>> ins;
    std::vector<std::unique_ptr<harness::Process>> aud;
    std::vector<std::string> sinks;
};

}  // namespace

// A sends 440 Hz, C 1000 Hz, B only listens: B hears both mixed; with
// A's microphone off only C's tone is left, with C's too nothing.
TEST_F(AudioLive, ToneArrivesMuteSilencesAndThreeAreMixed)
{
    join("tone:440");
    join("none");
    join("tone:1000");
    harness::Result r = ins[0]->lumeno({"start", ins[1]->mgraddr, ins[2]->mgraddr});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    for (auto& a : aud)
        ASSERT_TRUE(a->wait_for_stderr("Hearing ", 2, 20000)) << a->err();

    const std::string& b = sinks[1];
    EXPECT_TRUE(hears(b, [](const Samples& s) { return has(s, 440) && has(s, 1000); }))
        << aud[1]->err();
    // The sender's own sink holds the other sender only.
    EXPECT_TRUE(hears(sinks[0], [](const Samples& s) { return !has(s, 440) && has(s, 1000); }));

    aud[0]->signal(SIGUSR1);
    ASSERT_TRUE(aud[0]->wait_for_stderr("Microphone muted", 1, 5000));
    EXPECT_TRUE(hears(b, [](const Samples& s) { return !has(s, 440) && has(s, 1000); }));
    aud[2]->signal(SIGUSR1);
    EXPECT_TRUE(hears(b, quiet));
    aud[0]->signal(SIGUSR1);
    ASSERT_TRUE(aud[0]->wait_for_stderr("Microphone on", 1, 5000));
    EXPECT_TRUE(hears(b, [](const Samples& s) { return has(s, 440) && !has(s, 1000); }));

    // The end of the conference ends the streams, not the program; the
    // manager going away ends it.
    r = ins[0]->lumeno({"end"});
    ASSERT_EQ(0, r.exit_code) << r.out;
    for (auto& a : aud)
        EXPECT_TRUE(a->wait_for_stderr("The conference is over", 1, 10000)) << a->err();
    EXPECT_TRUE(hears(b, quiet));
    EXPECT_TRUE(aud[1]->running());
    ins[1]->mgr->signal(SIGTERM);
    EXPECT_TRUE(aud[1]->wait_exit(10000));
    EXPECT_EQ(0, aud[1]->exit_code());
    EXPECT_NE(std::string::npos, aud[1]->err().find("Conference connection lost"));
}
