// The echo canceller on made-up rooms: the microphone hears what the
// loudspeaker played, later and softer, and a talker of its own (a
// tone). What leaves is judged by its energy and by the talker's tone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "audio/AudioFormat.h"
#include "audio/EchoCanceller.h"
#include "audio/ToneDetect.h"
#include "audio/ToneSource.h"

namespace {

typedef std::vector<int16_t> Frame;

double energy(const int16_t* s, int n)
{
    double e = 0;
    for (int i = 0; i < n; i++)
        e += static_cast<double>(s[i]) * s[i];
    return e;
}

double db(double a, double b)
{
    return 10 * std::log10(a / (b > 0 ? b : 1));
}

// What the far end says: broadband noise or a chord of three tones.
class FarEnd {
public:
    explicit FarEnd(bool noise) : noise_(noise), rng_(7), g_(0, 3000) {}
    void read(int16_t* f)
    {
        if (noise_) {
            for (int i = 0; i < AUDIO_FRAME; i++)
                f[i] = static_cast<int16_t>(std::max(-30000.0, std::min(30000.0, g_(rng_))));
            return;
        }
        Frame a(AUDIO_FRAME), b(AUDIO_FRAME), c(AUDIO_FRAME);
        t1_.read(a.data());
        t2_.read(b.data());
        t3_.read(c.data());
        for (int i = 0; i < AUDIO_FRAME; i++)
            f[i] = static_cast<int16_t>((a[i] + b[i] + c[i]) / 2);
    }

private:
    bool noise_;
    std::mt19937 rng_;
    std::normal_distribution<double> g_;
    ToneSource t1_{610, 3000}, t2_{1000, 4000}, t3_{2300, 3000};
};

}  // namespace

// Three seconds to settle, two of echo alone, then five of both talking.
// Off, the same room leaves the echo as it was: the measure is sound.
TEST(EchoCanceller, TakesTheLoudspeakerOutOfTheMicrophoneAndKeepsTheTalker)
{
    struct Case {
        const char* what;
        bool cancel;
        bool noise;
        int delay_ms;
        double min_drop_db, max_drop_db;
    } cases[] = {
        {"noise, 40 ms", true, true, 40, 10, 1e9},
        {"chord, 100 ms", true, false, 100, 10, 1e9},
        {"off", false, true, 40, -1, 1},
    };
    const double talker_hz = 440;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EchoCanceller ec(c.cancel, false);
        ASSERT_TRUE(ec.ok());
        FarEnd far(c.noise);
        ToneSource talker(talker_hz, 3000);
        std::vector<int16_t> played;
        const int delay = c.delay_ms * AUDIO_RATE / 1000;
        double echo_in = 0, echo_out = 0, both_in = 0, both_out = 0;
        int frames = 0, with_talker = 0;
        for (int k = 0; k < 500; k++) {
            Frame f(AUDIO_FRAME), mic(AUDIO_FRAME), voice(AUDIO_FRAME), echo(AUDIO_FRAME);
            far.read(f.data());
            ec.far_end(f.data());
            played.insert(played.end(), f.begin(), f.end());
            talker.read(voice.data());
            const bool talking = k >= 250;
            for (int i = 0; i < AUDIO_FRAME; i++) {
                long at = static_cast<long>(played.size()) - AUDIO_FRAME + i - delay;
                echo[i] = static_cast<int16_t>(at >= 0 ? played[at] / 2 : 0);
                mic[i] = static_cast<int16_t>(echo[i] + (talking ? voice[i] : 0));
            }
            ec.near_end(mic.data());
            double out = energy(mic.data(), AUDIO_FRAME);
            if (k >= 150 && k < 250) {
                echo_in += energy(echo.data(), AUDIO_FRAME);
                echo_out += out;
            }
            // What is left beside the talker's tone is the echo.
            if (k >= 300) {
                both_in += energy(echo.data(), AUDIO_FRAME);
                both_out += out * (1 - tone_share(mic.data(), AUDIO_FRAME, talker_hz, AUDIO_RATE));
                frames++;
                with_talker += tone_present(mic.data(), AUDIO_FRAME, talker_hz, AUDIO_RATE);
            }
        }
        EXPECT_GE(db(echo_in, echo_out), c.min_drop_db);
        EXPECT_LE(db(echo_in, echo_out), c.max_drop_db);
        EXPECT_GE(db(both_in, both_out), c.min_drop_db);
        EXPECT_GE(with_talker, frames * 95 / 100);
        EXPECT_EQ(0u, ec.refused());
    }
}

// A fan's hiss on its own: a good deal softer once it is known.
TEST(EchoCanceller, NoiseSuppressionLowersSteadyNoise)
{
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        EchoCanceller ec(false, on);
        ASSERT_TRUE(ec.ok());
        std::mt19937 rng(3);
        std::normal_distribution<double> g(0, 1000);
        Frame quiet(AUDIO_FRAME, 0), mic(AUDIO_FRAME);
        double in = 0, out = 0;
        for (int k = 0; k < 150; k++) {
            ec.far_end(quiet.data());
            for (int16_t& v : mic)
                v = static_cast<int16_t>(g(rng));
            double e = energy(mic.data(), AUDIO_FRAME);
            ec.near_end(mic.data());
            if (k >= 50) {
                in += e;
                out += energy(mic.data(), AUDIO_FRAME);
            }
        }
        if (on)
            EXPECT_GE(db(in, out), 10);
        else
            EXPECT_LT(db(in, out), 1);
    }
}
