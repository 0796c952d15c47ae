// Whole conferences on this machine: 2, 4 and 8 participants with
// synthetic cameras, 320 x 240 at 30 frames per second, each a real
// lumenovid with its own manager on one private X server. Over a measured
// interval the state dumps give, for every receiver and sender, the frames
// shown against the frames sent, and the delay from the sender's stamp of
// a frame to its put on the receiver's screen; /proc gives the CPU time.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchReport.h"
#include "conf/tests/Conference.h"
#include "conf/tests/Services.h"
#include "tests/harness/Process.h"
#include "tests/harness/Xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;

// The loop sleeps this long between the two dumps. The same figure is handed to the library as the
// iteration's time and divides the X server's CPU time.
const int kMeasureMs = 3000;
const int kStartTimeoutMs = 30000;

// Null until main has started the server. join takes its display name and BM_Conference its
// process id, so it must be set before a benchmark runs and outlive the last one.
harness::Xvfb* xserver = nullptr;

// One window object's line pair of a dump.
struct Seen {
    // Frames and delays are running totals, so a rate comes from the difference of two dumps. The
    // -1 stands for no mean yet and does no harm, as it is multiplied by a count of 0.
    long frames = 0;
    long delay_mean_us = -1;
    long delays = 0;
};

// A participant whose dump could not be found keeps the zeros here, while cpu_s and at are filled
// in regardless.
struct Dump {
    long frame_number = 0;
    long sequence = 0;
    bool sending = false;
    std::map<std::string, Seen> of;  // by sender's name
    double cpu_s = 0;
    Clock::time_point at;
};

// Members are destroyed in reverse order, so the video process goes before the instance it runs
// under. dumps counts every dump ever asked for, which tells dump_all which one in the growing
// error output is the latest.
struct Person {
    std::unique_ptr<conftest::Instance> ins;
    std::unique_ptr<harness::Process> video;
    int dumps = 0;
};

// The 8 is the length of "Video::" plus the equals sign, so the number is read from just behind
// "key=". A key that is missing gives -1.
long field_of(const std::string& dump, const std::string& key)
{
    size_t at = dump.find("Video::" + key + "=");
    return at == std::string::npos ? -1 : std::atol(dump.c_str() + at + key.size() + 8);
}

// Asks every participant for a dump at once, then reads them.
std::vector<Dump> dump_all(std::vector<std::unique_ptr<Person>>& people)
{
    std::vector<Dump> out(people.size());
    // All the signals go out before anything is read, so the dumps lie close together in time and
    // one sender's count can be set against another's receivers.
    for (size_t i = 0; i < people.size(); ++i) {
        // CPU time and clock are taken just before the signal, so the two belong to the same
        // moment, and the wait for the output does not fall between them.
        out[i].cpu_s = cpu_seconds(people[i]->video->pid());
        out[i].at = Clock::now();
        people[i]->video->signal(SIGUSR2);
        ++people[i]->dumps;
    }
    for (size_t i = 0; i < people.size(); ++i) {
        Person& p = *people[i];
        p.video->wait_for_stderr("Video::bytes_received=", p.dumps, 5000);
        // The window lines follow in the same write; let them arrive.
        p.video->wait_for_stderr("\x01", 1, 30);
        const std::string& e = p.video->err();
        size_t from = 0;
        // The error output holds all earlier dumps too, so this steps from one frame_number line
        // to the next until it stands at the one numbered p.dumps.
        for (int k = 0; k < p.dumps; ++k)
            from = e.find("Video::frame_number=", from + 1);
        if (from == std::string::npos)
            continue;
        // The piece from frame_number up to the next name line holds both the counters and the
        // window lines of this dump.
        size_t end = e.find("Video::name=", from);
        std::string d = e.substr(from, end == std::string::npos ? std::string::npos : end - from);
        out[i].frame_number = field_of(d, "frame_number");
        out[i].sequence = field_of(d, "sequence");
        // This line comes before frame_number in a dump, so it is searched for backwards from
        // there and in the whole output, not in the piece cut out above. The 21 is the length of
        // the searched text, which leads to the digit behind it.
        size_t at = e.rfind("Video::sending_video=", from);
        out[i].sending = at != std::string::npos && e[at + 21] == '1';
        std::istringstream lines(d);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream w(line);
            std::string key, name;
            // A window line reads as key, equals sign, sender's name, then numbers: one for
            // frames, and for delay the last, the mean and the count. The last delay is read only
            // to get past it.
            std::getline(w, key, '=');
            w >> name;
            if (key.find("VideoWin::frames") != std::string::npos)
                w >> out[i].of[name].frames;
            else if (key.find("VideoWin::delay") != std::string::npos) {
                long last = 0;
                w >> last >> out[i].of[name].delay_mean_us >> out[i].of[name].delays;
            }
        }
    }
    return out;
}

// Each call costs every participant a dump. A sender not yet shown has no entry, and looking it up
// creates one with 0 frames, which counts as not seen.
bool everyone_sees_everyone(std::vector<std::unique_ptr<Person>>& people)
{
    std::vector<Dump> d = dump_all(people);
    for (size_t r = 0; r < people.size(); ++r)
        for (size_t s = 0; s < people.size(); ++s)
            if (r != s && d[r].of[people[s]->ins->login].frames < 2)
                return false;
    return true;
}

bool join(std::vector<std::unique_ptr<Person>>& people, int slot, int rcvbuf)
{
    auto p = std::make_unique<Person>();
    p->ins = std::make_unique<conftest::Instance>(slot);
    {
        // The block closes the file, and so writes it out, before the manager and lumenovid are
        // started with this home.
        std::ofstream f(p->ins->home->path() + "/.lumeno-defaults");
        f << "LumenoVideo.MotionSpeed: 30\nLumenoVideo.Resolution: Medium\n";
    }
    if (!p->ins->start_manager())
        return false;
    // Rows and columns of their own, so that no window hides another.
    std::string row = std::to_string(slot * 330);
    std::vector<std::string> argv = {harness::bin_dir() + "/lumenovid", "-xrm",
                                     "LumenoVideo.y: " + row, "-xrm",
                                     "LumenoVideo*remoteWin.y: " + row};
    std::vector<std::string> env = p->ins->env();
    env.push_back("DISPLAY=" + xserver->display_name());
    env.push_back("VGRBDEV=synthetic");
    // With 0 the variable stays unset, and the program chooses the buffer itself.
    if (rcvbuf > 0)
        env.push_back("LUMENOVID_SO_RCVBUF=" + std::to_string(rcvbuf));
    p->video = std::make_unique<harness::Process>(argv, env);
    people.push_back(std::move(p));
    return true;
}

// Polls the manager's list up to 100 times, 200 ms apart, so about 20 s plus the time of the
// commands. The wait for the handler matters because SIGUSR2 ends a process that does not catch
// it, and dump_all sends it soon after.
bool registered(Person& p)
{
    for (int i = 0; i < 100; ++i) {
        if (p.ins->lumeno({"list"}).out.find("application Lumeno Video") != std::string::npos)
            return p.video->wait_catches(SIGUSR2, 10000);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

void BM_Conference(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int rcvbuf = static_cast<int>(state.range(1));
    std::vector<std::unique_ptr<Person>> people;
    for (int i = 0; i < n; ++i)
        if (!join(people, i, rcvbuf)) {
            state.SkipWithError("a manager did not start");
            return;
        }
    for (auto& p : people)
        if (!registered(*p)) {
            state.SkipWithError(("lumenovid did not register: " + p->video->err()).c_str());
            return;
        }
    std::vector<std::string> args = {"start"};
    // Participant 0 calls all the others with one command, so the conference has a single
    // initiator.
    for (int i = 1; i < n; ++i)
        args.push_back(people[static_cast<size_t>(i)]->ins->mgraddr);
    harness::Result r = people[0]->ins->lumeno(args);
    if (r.exit_code != 0) {
        state.SkipWithError(("lumeno start failed: " + r.err).c_str());
        return;
    }
    auto started = Clock::now();
    while (!everyone_sees_everyone(people)) {
        if (Clock::now() - started > std::chrono::milliseconds(kStartTimeoutMs)) {
            state.SkipWithError("not every participant shows every other");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // Past the start, when windows open and sizes settle.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    // The minima start above any real value. With n participants there are n * (n - 1) pairs, 56
    // for 8, and n is at least 2, so the divisions by pairs below are sound. The sums divided by n
    // hold for a single pass of the loop, which Iterations(1) ensures.
    double fps_min = 1e9, fps_sum = 0, pct_min = 1e9, pct_sum = 0, cpu_ms_sum = 0;
    double core_pct_sum = 0, core_pct_max = 0, xserver_pct = 0;
    double delay_sum_us = 0, delay_max_us = 0;
    int pairs = 0;
    double packets_per_frame = 0;
    for (auto _ : state) {
        double x0 = cpu_seconds(xserver->pid());
        std::vector<Dump> a = dump_all(people);
        std::this_thread::sleep_for(std::chrono::milliseconds(kMeasureMs));
        std::vector<Dump> b = dump_all(people);
        // The one X server puts every participant's pictures on the screen.
        xserver_pct = 100.0 * (cpu_seconds(xserver->pid()) - x0) / (kMeasureMs / 1000.0);
        state.counters["xserver_cpu_pct"] = xserver_pct;
        state.SetIterationTime(kMeasureMs / 1000.0);
        long packets = 0, frames = 0;
        for (size_t i = 0; i < people.size(); ++i) {
            // Sequence numbers wrap at 65536: from 65500 to 100 gives (100 - 65500 + 65536) %
            // 65536 = 136 packets. This holds as long as fewer than 65536 are sent between the
            // dumps.
            packets += (b[i].sequence - a[i].sequence + 65536) % 65536;
            frames += b[i].frame_number - a[i].frame_number;
        }
        packets_per_frame =
            static_cast<double>(packets) / static_cast<double>(std::max(frames, 1L));
        std::printf(
            "-- %d participants, receive buffers %s: frames per second each receives "
            "(row) of each sender (column), and %% of the frames sent\n",
            n, rcvbuf > 0 ? std::to_string(rcvbuf).c_str() : "by default");
        for (size_t rc = 0; rc < people.size(); ++rc) {
            // The receiver's own two stamps are used, not kMeasureMs, since reading the first
            // dumps adds to the interval.
            double secs = std::chrono::duration<double>(b[rc].at - a[rc].at).count();
            long got_all = 0;
            std::printf("   %-2zu", rc);
            for (size_t s = 0; s < people.size(); ++s) {
                if (s == rc) {
                    std::printf(" %14s", "-");
                    continue;
                }
                const std::string& name = people[s]->ins->login;
                long got = b[rc].of[name].frames - a[rc].of[name].frames;
                // Sent and received counts come from two processes signalled moments apart, so the
                // share can come out slightly above 100%.
                long sent = b[s].frame_number - a[s].frame_number;
                double fps = static_cast<double>(got) / secs;
                double pct =
                    sent > 0 ? 100.0 * static_cast<double>(got) / static_cast<double>(sent) : 0;
                std::printf(" %5.1f (%5.1f%%)", fps, pct);
                fps_min = std::min(fps_min, fps);
                pct_min = std::min(pct_min, pct);
                fps_sum += fps;
                pct_sum += pct;
                ++pairs;
                got_all += got;
                const Seen& sa = a[rc].of[name];
                const Seen& sb = b[rc].of[name];
                // The dumps give the mean since the start, so mean times count is the total, and
                // the difference of totals over the new delays is the mean of the interval. With
                // 4000 us over 100 and later 5000 us over 200, it is (1000000 - 400000) / 100 =
                // 6000 us.
                if (sb.delays > sa.delays) {
                    double d =
                        (static_cast<double>(sb.delay_mean_us) * static_cast<double>(sb.delays) -
                         static_cast<double>(sa.delay_mean_us) * static_cast<double>(sa.delays)) /
                        static_cast<double>(sb.delays - sa.delays);
                    delay_sum_us += d;
                    delay_max_us = std::max(delay_max_us, d);
                }
            }
            // The whole process's CPU time, its own sending included, is spread over the frames
            // received from all senders together. The 1 keeps a receiver that got nothing from
            // dividing by zero.
            double cpu_ms =
                1000.0 * (b[rc].cpu_s - a[rc].cpu_s) / static_cast<double>(std::max(got_all, 1L));
            cpu_ms_sum += cpu_ms;
            double core_pct = 100.0 * (b[rc].cpu_s - a[rc].cpu_s) / secs;
            core_pct_sum += core_pct;
            core_pct_max = std::max(core_pct_max, core_pct);
            std::printf("   cpu %.2f ms/frame%s\n", cpu_ms, b[rc].sending ? "" : " (not sending)");
        }
    }
    state.counters["packets_per_frame"] = packets_per_frame;
    state.counters["recv_fps_min"] = fps_min;
    state.counters["recv_fps_mean"] = fps_sum / pairs;
    state.counters["recv_pct_min"] = pct_min;
    state.counters["recv_pct_mean"] = pct_sum / pairs;
    state.counters["cpu_ms_per_frame"] = cpu_ms_sum / n;
    state.counters["delay_ms_mean"] = delay_sum_us / pairs / 1000.0;
    // This is the highest mean of any pair, not the longest delay of a single frame.
    state.counters["delay_ms_max"] = delay_max_us / 1000.0;
    // Every participant sends and receives: its share of a core is what
    // one more participant costs on a machine.
    std::printf(
        "-- %d participants: CPU per participant %.1f%% of a core (highest %.1f%%), X server "
        "%.1f%% for all; goal <= 5%%: %s\n",
        n, core_pct_sum / n, core_pct_max, xserver_pct,
        core_pct_sum / n <= 5.0 ? "met" : "NOT met");
    state.counters["cpu_pct_per_participant"] = core_pct_sum / n;
    // Both runs with 8 participants print this line, the one with the small buffer as well.
    if (n == 8)
        std::printf(
            "-- goal, every participant receives >= 95%% of the frames sent: %s "
            "(lowest %.1f%%)\n",
            pct_min >= 95.0 ? "met" : "NOT met", pct_min);
    std::fflush(stdout);

    // All are told to stop before the first is waited for, so they shut down side by side.
    for (auto& p : people)
        p->video->signal(SIGTERM);
    for (auto& p : people)
        p->video->wait_exit(10000);
}

// The second argument is the video sockets' receive buffer (0: the
// program's default, the largest it takes); 16 KB beside it shows what
// a small buffer loses.
BENCHMARK(BM_Conference)
    ->ArgNames({"participants", "rcvbuf"})
    ->Args({2, 0})
    ->Args({4, 0})
    ->Args({8, 0})
    ->Args({8, 16384})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// A machine without the registry or an X server returns 0, so the benchmark counts as skipped and
// not as failed.
int main(int argc, char** argv)
{
    std::string why = conftest::ensure_registry();
    if (!why.empty()) {
        std::printf("bench_conference: skipped, %s\n", why.c_str());
        return 0;
    }
    harness::XvfbOptions o;
    // Eight rows of 330 lines take 2640 of the 2700, so the windows join places for the last
    // participant still fit on the screen.
    o.depth = 24;
    o.width = 2800;
    o.height = 2700;
    xserver = new harness::Xvfb(o);
    if (!xserver->ok()) {
        std::printf("bench_conference: skipped, no X server: %s\n", xserver->error().c_str());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete xserver;
    return 0;
}
