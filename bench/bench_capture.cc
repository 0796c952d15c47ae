// One frame grabbed, scaled to each send size, compressed and cut into
// packets by the capture object, from the synthetic 640 x 480 camera and
// from a 640 x 480 clip with 4:2:0 chroma, in milliseconds beside the
// frame budget at 30 frames per second and beside the encode alone of a
// picture at the send size: what the source and the scaling add.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "capture/SyntheticCamera.h"
#include "video/CellbEncoder.h"
#include "video/Nachos.h"
#include "video/VideoPacket.h"

namespace {

// Times the path from a picture source to finished packets, against the encoder alone on a picture
// of the same size. main writes a short clip to a temporary file, registers a benchmark for each
// pair of source and send size, runs them, removes the clip and prints tables from the collected
// times. The clip must exist before the benchmarks run, because capture() hands its path to the
// capture object through the environment. One capture object per source is kept for the whole run
// and switched between send sizes.
const double kBudgetMs = 1000.0 / 30;
const char* const kSizes[] = {"80x60", "160x120", "320x240", "640x480"};
// Divisors of 640 x 480, in the same order as kSizes: index 1 gives 640 / 4 by 480 / 4, which is
// 160 x 120. The index also serves as the NACHOS_SIZE value in capture().
const int kScale[] = {8, 4, 2, 1};

// Set by write_clip(), read by capture(), and used by main to delete the file at the end.
std::string clip_path;

// A clip of the synthetic camera's first frames, 4:2:0 as cameras and
// recorders write them.
void write_clip()
{
    // mkstemps replaces the six X's in place, so the array must be writable; the 4 is the length
    // of ".y4m", which stays as it is.
    char path[] = "/tmp/bench_capture_XXXXXX.y4m";
    int fd = mkstemps(path, 4);
    if (fd < 0)
        std::exit(1);
    // The stream takes over the descriptor, so fclose closes both.
    FILE* f = fdopen(fd, "wb");
    const int w = 640, h = 480;
    std::fprintf(f, "YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C420jpeg\n", w, h);
    // yuv holds three interleaved bytes per pixel, 921600 in all; planes holds 307200 bytes of Y,
    // then 76800 each of the two chroma planes.
    std::vector<unsigned char> yuv(w * h * 3), planes(w * h * 3 / 2);
    for (int frame = 0; frame < 8; frame++) {
        SyntheticCamera::render(frame, 0, w, h, yuv.data());
        for (int i = 0; i < w * h; i++)
            planes[i] = yuv[i * 3];
        unsigned char* u = planes.data() + w * h;
        unsigned char* v = u + w * h / 4;
        for (int y = 0; y < h / 2; y++)
            for (int x = 0; x < w / 2; x++) {
                // Chroma is taken from the top left pixel of each 2 x 2 block, not averaged: x =
                // 1, y = 1 reads pixel (2, 2), at byte (2 * 640 + 2) * 3 = 3846.
                const unsigned char* p = &yuv[(2 * y * w + 2 * x) * 3];
                u[y * w / 2 + x] = p[1];
                v[y * w / 2 + x] = p[2];
            }
        std::fprintf(f, "FRAME\n");
        std::fwrite(planes.data(), 1, planes.size(), f);
    }
    // Closing flushes the last frames to disk before anything opens the clip.
    std::fclose(f);
    clip_path = path;
}

// Returns the capture object for one source, set to the wanted send size. It is made on the first
// call and kept, since the library calls a benchmark function more than once and opening the
// source is not what is measured.
Nachos& capture(bool clip, int size)
{
    static Nachos* made[2] = {nullptr, nullptr};
    Nachos*& n = made[clip];
    if (!n) {
        // Must come before the object is made and initialized: its own arguments don't say which
        // source to use.
        setenv("VGRBDEV", clip ? clip_path.c_str() : "synthetic", 1);
        n = new Nachos("bench_capture");
        if (n->initialize(NACHOS_SVIDEO, NACHOS_640X480) != 0)
            std::exit(1);
    }
    // The four sizes share one object, so it may still have the size of the benchmark that ran
    // before.
    if (n->size != size)
        n->set_size(static_cast<NACHOS_SIZE>(size));
    return *n;
}

void BM_frame(benchmark::State& state, bool clip, int size)
{
    Nachos& n = capture(clip, size);
    static unsigned char payload[VIDEO_MAX_PACKET];
    unsigned long frame = 0;
    for (auto _ : state) {
        if (n.grab_compressed_frame() != 0)
            state.SkipWithError("no frame");
        cellb_hdr hdr;
        int length, last = 0;
        // Cuts until the packet marked as last. The limit leaves room for the headers, so headers
        // and payload together stay within VIDEO_DEFAULT_PACKET.
        while (!last)
            last = n.encode_cellb_packet(frame, &hdr, payload, &length,
                                         VIDEO_DEFAULT_PACKET - VIDEO_PACKET_HEADERS);
        frame++;
    }
}

// The encoder alone on a picture of the send size.
void BM_encode(benchmark::State& state, int size)
{
    const int w = 640 / kScale[size], h = 480 / kScale[size];
    std::vector<unsigned char> yuv(w * h * 3);
    // Rendered at the send size once, before the timing, so neither grabbing nor scaling counts
    // here.
    SyntheticCamera::render(0, 0, w, h, yuv.data());
    CellbEncoder enc;
    enc.set_size(w, h);
    for (auto _ : state) {
        enc.encode(yuv.data());
        benchmark::ClobberMemory();
    }
}

void BM_grab_only(benchmark::State& state)
{
    // Used directly, without a capture object, to show the cost of drawing the picture by itself.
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
    write_clip();
    const char* sources[] = {"synthetic", "clip"};
    for (int s = 0; s < 4; s++) {
        // The index doubles as the clip flag: 0 is synthetic, 1 is the clip. The names built here
        // must match those looked up after the run, which add "_min".
        for (int c = 0; c < 2; c++)
            benchmark::RegisterBenchmark(
                (std::string("BM_frame_") + sources[c] + "_" + kSizes[s]).c_str(), BM_frame, c != 0,
                s)
                ->Apply(repeated);
        benchmark::RegisterBenchmark((std::string("BM_encode_") + kSizes[s]).c_str(), BM_encode, s)
            ->Apply(repeated);
    }
    initialize_interleaved(&argc, argv);
    BenchReport report;
    benchmark::RunSpecifiedBenchmarks(&report);
    // The capture objects still exist here; unlink removes only the name, so a file held open
    // stays readable.
    unlink(clip_path.c_str());

    std::printf("\n%-44s %10s\n", "640x480 sources (fastest)", "ms/frame");
    double grab = report.ns("BM_grab_only_min") / 1e6;
    if (grab > 0)
        std::printf("%-44s %10.3f\n", "synthetic camera, grab alone", grab);
    for (int c = 0; c < 2; c++)
        for (int s = 0; s < 4; s++) {
            double ms =
                report.ns(std::string("BM_frame_") + sources[c] + "_" + kSizes[s] + "_min") / 1e6;
            // Without a time above zero there is nothing to compare with the budget, so the row is
            // left out.
            if (ms <= 0)
                continue;
            char what[80];
            std::snprintf(what, sizeof what, "%s: grab, scale, compress, cut at %s", sources[c],
                          kSizes[s]);
            std::printf("%-44s %10.3f  (budget %.1f ms at 30 fps: %s)\n", what, ms, kBudgetMs,
                        ms <= kBudgetMs ? "yes" : "NO");
        }
    for (int c = 0; c < 2; c++) {
        print_goal_header((std::string(sources[c]) + ": whole frame (fastest run)").c_str(),
                          "ns/frame", "encode");
        // Sets the whole path beside the encode of the same send size, so the ratio shows what
        // grabbing, scaling and cutting add.
        for (int s = 0; s < 4; s++)
            print_goal(kSizes[s],
                       report.ns(std::string("BM_frame_") + sources[c] + "_" + kSizes[s] + "_min"),
                       report.ns(std::string("BM_encode_") + kSizes[s] + "_min"), 2.0);
    }
    return 0;
}
