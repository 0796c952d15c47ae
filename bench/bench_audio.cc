// The audio program in whole conferences on this machine: 2, 4 and 8
// participants, each a real lumenoaud with its own manager, sending a
// tone of its own and writing what it hears to a WAV file. /proc gives
// each program's CPU time over a measured interval, beside what the
// codec work of one participant costs in this process (one frame encoded
// and one decoded per peer every 20 ms) and what waking on the frame clock
// alone costs; then one conference runs on and the programs' resident
// memory is read at its start and its end.
// LUMENOVID_BENCH_SOAK_S sets the soak's length (60 s by default).

#include <signal.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioEncoder.h"
#include "audio/AudioFormat.h"
#include "audio/AudioPacket.h"
#include "audio/ReceiveStream.h"
#include "audio/ToneSource.h"
#include "bench/BenchReport.h"
#include "conf/tests/Conference.h"
#include "conf/tests/Services.h"
#include "tests/harness/Process.h"

namespace {

const int kMeasureMs = 5000;
const int kStartTimeoutMs = 30000;
const double kGoalPct = 2.0;

struct Person {
    std::unique_ptr<conftest::Instance> ins;
    std::unique_ptr<harness::Process> aud;
};

long rss_kb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

double thread_cpu_s()
{
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The codec's share of a core for one participant among n: each frame
// encoded once, and each peer's packet taken and pulled once.
double codec_pct(int n, int complexity = AudioEncoder::kComplexity)
{
    ToneSource tone(440);
    AudioEncoder enc(32000, complexity);
    std::vector<std::unique_ptr<ReceiveStream>> peers;
    for (int i = 1; i < n; ++i)
        peers.push_back(std::make_unique<ReceiveStream>());
    audio_hdr h;
    h.sender = 0x0badcafe;
    const int frames = 1000;
    double t0 = thread_cpu_s();
    for (int k = 0; k < frames; ++k) {
        int16_t pcm[AUDIO_FRAME];
        tone.read(pcm);
        unsigned char opus[AUDIO_MAX_PAYLOAD], packet[AUDIO_MAX_PACKET];
        int len =
            write_audio_packet(h, opus, enc.encode(pcm, opus, sizeof opus), packet, sizeof packet);
        h.sequence++;
        h.timestamp += AUDIO_FRAME;
        for (auto& p : peers) {
            p->take(packet, len, static_cast<uint32_t>(k * AUDIO_FRAME_MS));
            p->pull(pcm);
        }
    }
    double per_frame = (thread_cpu_s() - t0) / frames;
    return 100.0 * per_frame * (1000.0 / AUDIO_FRAME_MS);
}

// What a thread that wakes on a 20 ms clock and does nothing else takes
// of a core here: the floor under any program that plays frames.
double wake_pct()
{
    int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    struct itimerspec every = {{0, AUDIO_FRAME_MS * 1000000L}, {0, AUDIO_FRAME_MS * 1000000L}};
    if (fd < 0 || timerfd_settime(fd, 0, &every, nullptr) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    auto t0 = std::chrono::steady_clock::now();
    double c0 = thread_cpu_s();
    for (int k = 0; k < 100; ++k) {
        uint64_t n;
        if (read(fd, &n, sizeof n) < 0)
            break;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    close(fd);
    return 100.0 * (thread_cpu_s() - c0) / secs;
}

class Conference {
public:
    ~Conference()
    {
        for (auto& p : people_)
            if (p->aud && p->aud->running())
                p->aud->signal(SIGTERM);
        for (auto& p : people_)
            if (p->aud)
                p->aud->wait_exit(10000);
    }

    // Everyone in, every program hearing every other; or why not.
    std::string start(int n)
    {
        for (int i = 0; i < n; ++i) {
            auto p = std::make_unique<Person>();
            p->ins = std::make_unique<conftest::Instance>(i);
            if (!p->ins->start_manager())
                return "a manager did not start";
            std::vector<std::string> env = p->ins->env();
            env.push_back("LUMENOAUD_SOURCE=tone:" + std::to_string(300 + 150 * i));
            env.push_back("LUMENOAUD_SINK=wav:" + p->ins->home->path() + "/heard.wav");
            p->aud = std::make_unique<harness::Process>(
                std::vector<std::string>{harness::bin_dir() + "/lumenoaud", "-nowindow"}, env);
            people_.push_back(std::move(p));
        }
        for (auto& p : people_)
            if (!p->ins->mgr->wait_for_stderr("application Lumeno Audio registered", 1, 15000))
                return "lumenoaud did not register: " + p->aud->err();
        std::vector<std::string> args = {"start"};
        for (int i = 1; i < n; ++i)
            args.push_back(people_[static_cast<size_t>(i)]->ins->mgraddr);
        harness::Result r = people_[0]->ins->lumeno(args);
        if (r.exit_code != 0)
            return "lumeno start failed: " + r.err;
        for (auto& p : people_)
            if (!p->aud->wait_for_stderr("Hearing ", n - 1, kStartTimeoutMs))
                return "not every program hears every other: " + p->aud->err();
        // Past the start, when the jitter buffers settle.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        return "";
    }

    std::vector<double> cpu() const
    {
        std::vector<double> out;
        for (auto& p : people_)
            out.push_back(cpu_seconds(p->aud->pid()));
        return out;
    }

    std::vector<long> rss() const
    {
        std::vector<long> out;
        for (auto& p : people_)
            out.push_back(rss_kb(p->aud->pid()));
        return out;
    }

    // Reads what the programs print, so that none blocks on a full pipe.
    void drain()
    {
        for (auto& p : people_)
            p->aud->wait_for_stderr("\x01", 1, 1);
    }

    bool all_running()
    {
        for (auto& p : people_)
            if (!p->aud->running())
                return false;
        return true;
    }

private:
    std::vector<std::unique_ptr<Person>> people_;
};

bool cpu_case(int n)
{
    Conference c;
    std::string why = c.start(n);
    if (!why.empty()) {
        std::printf("-- %d participants: did not start: %s\n", n, why.c_str());
        return false;
    }
    auto t0 = std::chrono::steady_clock::now();
    std::vector<double> a = c.cpu();
    std::this_thread::sleep_for(std::chrono::milliseconds(kMeasureMs));
    c.drain();
    std::vector<double> b = c.cpu();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double sum = 0, most = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double pct = 100.0 * (b[i] - a[i]) / secs;
        sum += pct;
        most = std::max(most, pct);
    }
    double mean = sum / n, codec = codec_pct(n), full = codec_pct(n, 10);
    bool met = mean <= kGoalPct;
    std::printf(
        "-- %d participants: CPU per participant %.2f%% of a core (highest %.2f%%), the codec "
        "work alone %.2f%% (%.2f%% at Opus's default complexity); goal <= %.0f%%: %s\n",
        n, mean, most, codec, full, kGoalPct, met ? "met" : "NOT met");
    std::fflush(stdout);
    return met;
}

bool soak_case(int n, int seconds)
{
    Conference c;
    std::string why = c.start(n);
    if (!why.empty()) {
        std::printf("-- soak: did not start: %s\n", why.c_str());
        return false;
    }
    std::vector<long> a = c.rss();
    for (int s = 0; s < seconds; ++s) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        c.drain();
    }
    std::vector<long> b = c.rss();
    long first = 0, last = 0, grew = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        first += a[i];
        last += b[i];
        grew = std::max(grew, b[i] - a[i]);
    }
    // Flat: no program grew by more than what a few allocator pages
    // settling in may add, whatever the length of the run.
    bool flat = c.all_running() && grew <= 512;
    std::printf(
        "-- soak, %d participants for %d s (%d frames each way): resident memory per program "
        "%ld kB at the start, %ld kB at the end, most grown %ld kB; goal flat (<= 512 kB): %s\n",
        n, seconds, seconds * 1000 / AUDIO_FRAME_MS, first / n, last / n, grew,
        flat ? "met" : "NOT met");
    std::fflush(stdout);
    return flat;
}

}  // namespace

int main()
{
    std::string why = conftest::ensure_registry();
    if (!why.empty()) {
        std::printf("bench_audio: skipped, %s\n", why.c_str());
        return 0;
    }
    const char* soak = std::getenv("LUMENOVID_BENCH_SOAK_S");
    int soak_s = soak ? std::max(1, std::atoi(soak)) : 60;
    std::printf("-- waking every %d ms for nothing: %.2f%% of a core\n", AUDIO_FRAME_MS,
                wake_pct());
    bool ok = true;
    for (int n : {2, 4, 8})
        ok = cpu_case(n) && ok;
    ok = soak_case(4, soak_s) && ok;
    return ok ? 0 : 1;
}
