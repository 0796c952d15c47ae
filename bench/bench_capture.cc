// One frame of the synthetic 640 x 480 camera grabbed, scaled to each
// send size, compressed and cut into packets by the capture object, in
// milliseconds beside the frame budget at 30 frames per second; the grab
// alone is the reference for what the source itself costs.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "capture/SyntheticCamera.h"
#include "video/Nachos.h"
#include "video/VideoPacket.h"

namespace {

const double kBudgetMs = 1000.0 / 30;

Nachos& capture(int size)
{
    static Nachos* n = [] {
        setenv("VGRBDEV", "synthetic", 1);
        auto* made = new Nachos("bench_capture");
        if (made->initialize(NACHOS_SVIDEO, NACHOS_640X480) != 0)
            std::exit(1);
        return made;
    }();
    if (n->size != size)
        n->set_size(static_cast<NACHOS_SIZE>(size));
    return *n;
}

void BM_frame(benchmark::State& state, int size)
{
    Nachos& n = capture(size);
    static unsigned char payload[VIDEO_MAX_PACKET];
    unsigned long frame = 0;
    for (auto _ : state) {
        if (n.grab_compressed_frame() != 0)
            state.SkipWithError("no frame");
        cellb_hdr hdr;
        int length, last = 0;
        while (!last)
            last = n.encode_cellb_packet(frame, &hdr, payload, &length,
                                         VIDEO_DEFAULT_PACKET - VIDEO_PACKET_HEADERS);
        frame++;
    }
}

void BM_grab_only(benchmark::State& state)
{
    SyntheticCamera cam;
    std::vector<unsigned char> yuv(640 * 480 * 3);
    for (auto _ : state) {
        cam.grab(yuv.data());
        benchmark::DoNotOptimize(yuv.data());
    }
}

}  // namespace

BENCHMARK(BM_grab_only)->Apply(repeated);

int main(int argc, char** argv)
{
    const char* sizes[] = {"80x60", "160x120", "320x240", "640x480"};
    for (int s = 0; s < 4; s++)
        benchmark::RegisterBenchmark((std::string("BM_frame_") + sizes[s]).c_str(), BM_frame, s)
            ->Apply(repeated);
    initialize_interleaved(&argc, argv);
    BenchReport report;
    benchmark::RunSpecifiedBenchmarks(&report);

    std::printf("\n%-40s %10s\n", "synthetic 640x480 camera (fastest)", "ms/frame");
    double grab = report.ns("BM_grab_only_min") / 1e6;
    if (grab > 0)
        std::printf("%-40s %10.3f\n", "grab alone", grab);
    for (int s = 0; s < 4; s++) {
        double ms = report.ns(std::string("BM_frame_") + sizes[s] + "_min") / 1e6;
        if (ms <= 0)
            continue;
        char what[64];
        std::snprintf(what, sizeof what, "grab, scale, compress, cut at %s", sizes[s]);
        std::printf("%-40s %10.3f  (budget %.1f ms at 30 fps: %s)\n", what, ms, kBudgetMs,
                    ms <= kBudgetMs ? "yes" : "NO");
    }
    return 0;
}
