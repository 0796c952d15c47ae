// Mouth to ear through the sound server: two lumenoaud on loopback, A's
// microphone the monitor of a null sink "mic", B's loudspeaker a null
// sink "out". This program speaks a burst into "mic" every second and
// hears both "mic.monitor" (the server alone: the reference) and
// "out.monitor" (through both programs); the difference is the delay
// the programs add from A's microphone to B's loudspeaker, given beside
// the share of it that B's jitter buffer holds (from B's state dump).

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioFormat.h"
#include "audio/PulseServer.h"
#include "conf/tests/Conference.h"
#include "conf/tests/Services.h"
#include "tests/harness/Process.h"
#include "tests/harness/SoundServer.h"

namespace {

using Clock = std::chrono::steady_clock;

const int kBursts = 12;
const int kGoalMs = 60;
const int kLoud = 2000;

double ms_since(Clock::time_point t0, Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t - t0).count();
}

// One ear: where in time the onset of the latest burst was heard, the
// first loud sample after a quarter second of quiet (a burst crosses the
// level twice a cycle).
struct Ear {
    std::unique_ptr<PulseServer> pulse;
    long quiet = 0;  // samples since the last loud one
    double onset_ms = -1;

    explicit Ear(const std::string& monitor) : pulse(new PulseServer())
    {
        pulse->want_record(monitor);
    }

    void listen(Clock::time_point t0)
    {
        std::string news;
        while (pulse->poll(&news) != END_NONE) {
        }
        int16_t f[AUDIO_FRAME];
        while (pulse->read(f)) {
            // The newest sample came about now; the frame ends before
            // what is still held behind it.
            double end = ms_since(t0, Clock::now()) - pulse->held() * 1000.0 / AUDIO_RATE;
            for (int i = 0; i < AUDIO_FRAME; i++) {
                if (std::abs(f[i]) <= kLoud) {
                    quiet++;
                    continue;
                }
                if (quiet >= AUDIO_RATE / 4)
                    onset_ms = end - (AUDIO_FRAME - i) * 1000.0 / AUDIO_RATE;
                quiet = 0;
            }
        }
    }
};

// A glide from 400 to 2400 Hz over the burst's 100 ms: a steady tone is
// what the far end's noise suppression learns to take away.
int16_t burst_sample(long n)
{
    const double t = static_cast<double>(n) / AUDIO_RATE, f0 = 400, f1 = 2400, length = 0.1;
    return static_cast<int16_t>(12000 *
                                std::sin(2 * M_PI * (f0 * t + (f1 - f0) * t * t / (2 * length))));
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int jitter_delay_ms(harness::Process& b, const std::string& key, int* dumps)
{
    b.signal(SIGUSR2);
    if (!b.wait_for_stderr("AudioApp::dump_end\n", ++*dumps, 5000))
        return -1;
    const std::string& e = b.err();
    size_t at = e.rfind("AudioApp::peer=" + key + " ");
    size_t d = at == std::string::npos ? at : e.find(" delay=", at);
    return d == std::string::npos ? -1 : std::atoi(e.c_str() + d + 7);
}

}  // namespace

int main(int argc, char** argv)
{
    // The canceller's noise suppression eats into the onset of a burst it
    // has not learnt to trust, which would count as delay: it is off
    // unless asked for ("-echocancel on").
    const std::string cancel = argc > 2 && std::string(argv[1]) == "-echocancel" ? argv[2] : "off";
    std::string why = conftest::ensure_registry();
    if (!why.empty() || !harness::SoundServer::available()) {
        std::printf("bench_audio_delay: skipped (%s)\n",
                    why.empty() ? "no sound server installed" : why.c_str());
        return 0;
    }
    harness::SoundServer server;
    if (!server.start({"out", "mic"})) {
        std::printf("bench_audio_delay: the sound server did not start\n%s", server.log().c_str());
        return 1;
    }
    std::vector<std::unique_ptr<conftest::Instance>> ins;
    std::vector<std::unique_ptr<harness::Process>> aud;
    const char* ends[2][2] = {{"pulse:mic.monitor", "none"}, {"none", "pulse:out"}};
    for (int i = 0; i < 2; i++) {
        ins.push_back(std::make_unique<conftest::Instance>(i));
        if (!ins[i]->start_manager()) {
            std::printf("bench_audio_delay: no manager\n%s", ins[i]->mgr->err().c_str());
            return 1;
        }
        std::vector<std::string> env = ins[i]->env();
        for (const std::string& e : server.env())
            if (e.compare(0, 5, "HOME=") != 0 && e.compare(0, 16, "XDG_RUNTIME_DIR=") != 0)
                env.push_back(e);
        aud.push_back(std::make_unique<harness::Process>(
            std::vector<std::string>{harness::bin_dir() + "/lumenoaud", "-nowindow", "-source",
                                     ends[i][0], "-sink", ends[i][1], "-echocancel", cancel},
            env));
        if (!ins[i]->mgr->wait_for_stderr("application Lumeno Audio registered", 1, 15000)) {
            std::printf("bench_audio_delay: lumenoaud did not register\n%s", aud[i]->err().c_str());
            return 1;
        }
    }
    harness::Result r = ins[0]->lumeno({"start", ins[1]->mgraddr});
    bool up = r.exit_code == 0;
    for (auto& a : aud)
        up = up && a->wait_for_stderr("Hearing ", 1, 20000);
    if (!up) {
        std::printf("bench_audio_delay: no conference\n%s%s", aud[0]->err().c_str(),
                    aud[1]->err().c_str());
        return 1;
    }

    server.use_here();
    PulseServer mouth;
    mouth.want_playback("mic");
    Ear direct("mic.monitor"), through("out.monitor");
    const Clock::time_point t0 = Clock::now();
    std::vector<double> ref, total, added, buffered;
    long spoken = 0;
    int dumps = 0;
    // A second of silence to settle, then bursts of 100 ms a second apart.
    double burst_at = -1;
    for (int burst = -1; burst < kBursts;) {
        std::string news;
        while (mouth.poll(&news) != END_NONE) {
        }
        long due = static_cast<long>(ms_since(t0, Clock::now()) / AUDIO_FRAME_MS);
        while (spoken < due) {
            int16_t f[AUDIO_FRAME];
            long in_second = spoken % 50;
            for (int i = 0; i < AUDIO_FRAME; i++)
                f[i] = in_second < 5 ? burst_sample(in_second * AUDIO_FRAME + i) : 0;
            if (in_second == 0) {
                // The last burst's onsets are in by now. A monitor may
                // hear a little before the burst was handed over: the
                // server renders ahead of its clock.
                const double since = burst_at - 200;
                if (burst >= 0 && direct.onset_ms > since && through.onset_ms > since) {
                    ref.push_back(direct.onset_ms - burst_at);
                    total.push_back(through.onset_ms - burst_at);
                    added.push_back(through.onset_ms - direct.onset_ms);
                    int jb = jitter_delay_ms(*aud[1], ins[0]->key, &dumps);
                    if (jb >= 0)
                        buffered.push_back(jb);
                }
                burst++;
                burst_at = ms_since(t0, Clock::now());
            }
            mouth.write(f);
            spoken++;
        }
        direct.listen(t0);
        through.listen(t0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& a : aud) {
        a->signal(SIGTERM);
        a->wait_exit(5000);
    }
    if (total.empty()) {
        std::printf("bench_audio_delay: no burst came through\n");
        return 1;
    }
    const double m = median(total), rf = median(ref), delay = median(added), jb = median(buffered);
    std::printf(
        "mouth to ear, A's microphone to B's loudspeaker, 0 loss: %.1f ms (goal <= %d ms: %s)"
        " over %zu bursts\n",
        delay, kGoalMs, delay <= kGoalMs ? "met" : "NOT met", total.size());
    std::printf("  of which B's jitter buffer: %.0f ms\n", jb);
    std::printf(
        "  reference, the sound server alone (mic to mic.monitor): %.1f ms; "
        "through both programs: %.1f ms\n",
        rf, m);
    return 0;
}
