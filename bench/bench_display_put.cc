// Putting a 704 x 576 picture on a 24-bit screen through shared memory,
// beside the plain put, each until the server has taken the picture. Two
// private servers, one without the shared-memory extension.

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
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

// A private server; its display name once it has started. The machine
// may be running other servers, some in namespaces of their own, whose
// sockets can shadow a display number this one thinks is free: the
// server is only taken once a connection shows its own size and its own
// choice of the shared-memory extension.
class Server {
public:
    explicit Server(bool shm)
    {
        srand(static_cast<unsigned>(getpid()) * 2 + shm);
        for (int attempt = 0; attempt < 8 && name_.empty(); attempt++) {
            std::string name = start(shm, 600 + rand() % 3000);
            if (!name.empty() && is_ours(name, shm))
                name_ = name;
            else
                stop();
        }
    }
    ~Server() { stop(); }
    const std::string& name() const { return name_; }

private:
    std::string start(bool shm, int number)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return "";
        pid_ = fork();
        if (pid_ == 0) {
            // Gone with the benchmark, however it ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            std::string display = ":" + std::to_string(number);
            std::string fd = std::to_string(fds[1]);
            const char* argv[] = {"Xvfb",
                                  display.c_str(),
                                  "-displayfd",
                                  fd.c_str(),
                                  "-screen",
                                  "0",
                                  kScreen,
                                  "-noreset",
                                  "-nolisten",
                                  "tcp",
                                  shm ? nullptr : "-extension",
                                  "MIT-SHM",
                                  nullptr};
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            execvp("Xvfb", const_cast<char**>(argv));
            _exit(127);
        }
        close(fds[1]);
        char buf[32] = {0};
        ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        return n > 0 ? ":" + std::to_string(std::atoi(buf)) : "";
    }

    static bool is_ours(const std::string& name, bool shm)
    {
        Display* d = XOpenDisplay(name.c_str());
        if (!d)
            return false;
        int op, event, error;
        bool ours = DisplayWidth(d, 0) == kScreenWidth && DisplayHeight(d, 0) == kScreenHeight &&
                    XQueryExtension(d, "MIT-SHM", &op, &event, &error) == (shm ? True : False);
        XCloseDisplay(d);
        return ours;
    }

    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    static constexpr const char* kScreen = "808x600x24";
    static const int kScreenWidth = 808, kScreenHeight = 600;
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
            // The shared put is done once the buffer is handed out again;
            // the plain one once the server has answered.
            win.blast_image();
            if (want_shm)
                (void)win.picture();
            else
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

// The other way through shared memory: a segment as a pixmap of the
// server's, copied to the window. The server writes pixmaps, so this
// segment is attached for writing, which the picture's own is not.
void BM_pixmap_copy(benchmark::State& state, Server** server)
{
    with_window(state, server, 1, [&](Display* d, Window id, XWindow& win) {
        int major, minor;
        Bool pixmaps = False;
        XShmQueryVersion(d, &major, &minor, &pixmaps);
        if (!pixmaps || XShmPixmapFormat(d) != ZPixmap) {
            state.SkipWithError("no shared pixmaps");
            return;
        }
        const size_t size = static_cast<size_t>(win.get_image()->bytes_per_line) * kHeight;
        XShmSegmentInfo segment{};
        segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        segment.shmaddr = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        segment.readOnly = False;
        XShmAttach(d, &segment);
        XSync(d, False);
        shmctl(segment.shmid, IPC_RMID, nullptr);
        std::memset(segment.shmaddr, 0x5a, size);
        XGCValues values;
        values.graphics_exposures = False;
        GC gc = XCreateGC(d, id, GCGraphicsExposures, &values);
        Pixmap p = XShmCreatePixmap(d, id, segment.shmaddr, &segment, kWidth, kHeight,
                                    static_cast<unsigned>(win.get_image()->depth));
        for (auto _ : state) {
            XCopyArea(d, p, id, gc, 0, 0, kWidth, kHeight, 0, 0);
            XSync(d, False);
        }
        XFreePixmap(d, p);
        XFreeGC(d, gc);
        XShmDetach(d, &segment);
        XSync(d, False);
        shmdt(segment.shmaddr);
    });
}

// The least any way through shared memory can cost: one copy of the
// picture between two buffers of this process, row by row as a server
// copies it into its screen.
void BM_copy_floor(benchmark::State& state)
{
    const size_t row = static_cast<size_t>(kWidth) * 4;
    std::vector<unsigned char> from(row * kHeight, 0x5a), to(row * kHeight);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; y++)
            std::memcpy(&to[y * row], &from[y * row], row);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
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

BENCHMARK_CAPTURE(BM_pixmap_copy, shm_704x576, &with_shm)->Apply(fixed);
BENCHMARK(BM_copy_floor)->Apply(fixed);

BENCHMARK_CAPTURE(BM_put, shm_704x576, &with_shm, 1)->Apply(fixed);
BENCHMARK_CAPTURE(BM_put, plain_704x576, &without_shm, 0)->Apply(fixed);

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
    // What the server spends copying the picture into its screen, which
    // both ways pay: the shared put less a one-pixel one.
    double copy = report.ns("BM_part/shm_704x576_min") - report.ns("BM_part/shm_1x1_min");
    double pixmap = report.ns("BM_pixmap_copy/shm_704x576_min");
    if (copy > 0 && pixmap > 0)
        std::printf(
            "the server's copy of the picture %.0f us; shared pixmap copied to the window "
            "%.0f us\n",
            copy / 1000, pixmap / 1000);
    // Shared memory cannot beat one copy and one round trip; the plain
    // put over that is the most this machine allows.
    double floor = report.ns("BM_copy_floor_min") + report.ns("BM_part/round_trip_min");
    if (floor > 0 && plain > 0)
        std::printf(
            "one copy of the picture in memory %.0f us; with a round trip %.0f us: "
            "at most %.1fx here\n",
            report.ns("BM_copy_floor_min") / 1000, floor / 1000, plain / floor);
    return 0;
}
