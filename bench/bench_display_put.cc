// Putting a 704 x 576 picture on a 24-bit screen through shared memory,
// beside the plain put, each until the server has taken the picture. Two
// private servers, one without the shared-memory extension.

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "decode/XWindow.h"

namespace {

const int kWidth = 704, kHeight = 576;

// A private server; its display name once it has started.
class Server {
public:
    explicit Server(bool shm)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24",
                                  "-nolisten", "tcp", shm ? nullptr : "-extension",
                                  "MIT-SHM", nullptr};
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            execvp("Xvfb", const_cast<char**>(argv));
            _exit(127);
        }
        close(fds[1]);
        char buf[32] = {0};
        ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        if (n > 0)
            name_ = ":" + std::to_string(std::atoi(buf));
    }
    ~Server()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

Server* with_shm;
Server* without_shm;

// A mapped window of the picture's size on a private server, with the
// picture set up and filled; run(d, window, picture) does the timing.
template <class Run>
void with_window(benchmark::State& state, Server** server, int want_shm, Run run)
{
    Display* d = XOpenDisplay((*server)->name().c_str());
    if (!d) {
        state.SkipWithError("no server");
        return;
    }
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, kWidth, kHeight, 0, 0, 0);
    XMapWindow(d, w);
    XSync(d, False);
    {
        XWindow win;
        win.initialize(d, w, w, kWidth, kHeight);
        if (win.shm_in_use() != want_shm || !win.get_image()) {
            state.SkipWithError("shared memory not as wanted");
        } else {
            std::memset(win.picture(), 0x5a, static_cast<size_t>(kWidth) * kHeight * 4);
            run(d, w, win);
        }
    }
    XWindow::release_display();
    XCloseDisplay(d);
}

void BM_put(benchmark::State& state, Server** server, int want_shm)
{
    with_window(state, server, want_shm, [&](Display* d, Window, XWindow& win) {
        for (auto _ : state) {
            // The shared put returns once the server has read the picture;
            // the plain one is done once the server has answered.
            win.blast_image();
            if (!want_shm)
                XSync(d, False);
        }
    });
}

// Where the time goes: the same puts of a w x h corner straight through
// Xlib, and a bare round trip, so that what the server spends copying the
// picture shows beside what the client spends.
void BM_part(benchmark::State& state, Server** server, int want_shm, int w, int h)
{
    with_window(state, server, want_shm, [&](Display* d, Window id, XWindow& win) {
        GC gc = XCreateGC(d, id, 0, nullptr);
        XImage* image = win.get_image();
        for (auto _ : state) {
            if (w > 0 && want_shm)
                XShmPutImage(d, id, gc, image, 0, 0, 0, 0, w, h, False);
            else if (w > 0)
                XPutImage(d, id, gc, image, 0, 0, 0, 0, w, h);
            XSync(d, False);
        }
        XFreeGC(d, gc);
    });
}

// A fixed count: repetitions run interleaved must agree on it, and the
// short puts would otherwise each pick their own.
void fixed(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kNanosecond)
        ->Iterations(300)
        ->Repetitions(7)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", [](const std::vector<double>& v) {
            return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
        });
}

BENCHMARK_CAPTURE(BM_part, round_trip, &with_shm, 1, 0, 0)->Apply(fixed);
BENCHMARK_CAPTURE(BM_part, shm_1x1, &with_shm, 1, 1, 1)->Apply(fixed);
BENCHMARK_CAPTURE(BM_part, shm_704x576, &with_shm, 1, kWidth, kHeight)->Apply(fixed);
BENCHMARK_CAPTURE(BM_part, plain_1x1, &without_shm, 0, 1, 1)->Apply(fixed);
BENCHMARK_CAPTURE(BM_part, plain_704x576, &without_shm, 0, kWidth, kHeight)->Apply(fixed);

BENCHMARK_CAPTURE(BM_put, shm_704x576, &with_shm, 1)->Apply(repeated);
BENCHMARK_CAPTURE(BM_put, plain_704x576, &without_shm, 0)->Apply(repeated);

}  // namespace

int main(int argc, char** argv)
{
    Server a(true), b(false);
    with_shm = &a;
    without_shm = &b;
    if (a.name().empty() || b.name().empty()) {
        std::fprintf(stderr, "bench_display_put: Xvfb did not start\n");
        return 1;
    }
    initialize_interleaved(&argc, argv);
    BenchReport report;
    benchmark::RunSpecifiedBenchmarks(&report);
    double shm = report.ns("BM_put/shm_704x576_min");
    double plain = report.ns("BM_put/plain_704x576_min");
    if (shm > 0 && plain > 0)
        std::printf("\n704x576 depth 24: shared memory %.0f us, plain %.0f us, %.1fx faster %s\n",
                    shm / 1000, plain / 1000, plain / shm,
                    plain >= 3 * shm ? "(at least 3x: yes)" : "(at least 3x: NO)");
    return 0;
}
