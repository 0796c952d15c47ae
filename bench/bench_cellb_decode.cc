// Decoding a frame of CellB packets into a 24-bit colour buffer at full
// size, beside clearing the same buffer with memset.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "decode/DecodeCellB.h"
#include "decode/PictureBuffer.h"
#include "bench/PhotoFrame.h"

namespace {

struct Decoder {
    PictureBuffer picture;
    DecodeCellB decoder;
    Decoder(int w, int h) : picture(DECODE_C24, w, h), decoder(&picture)
    {
        decoder.set_size(w, h);
        decoder.set_zoom(DECODE_1X);
    }
    void frame(Frame& f)
    {
        for (size_t i = 0; i < f.headers.size(); i++)
            decoder.decode(&f.headers[i], f.payloads[i].data(),
                           static_cast<int>(f.payloads[i].size()));
    }
};

void BM_decode_1X_C24(benchmark::State& state, int w, int h)
{
    Frame f = photo_frame(w, h);
    Decoder d(w, h);
    for (auto _ : state) {
        d.frame(f);
        benchmark::ClobberMemory();
    }
}

void BM_memset(benchmark::State& state, int w, int h)
{
    PictureBuffer picture(DECODE_C24, w, h);
    for (auto _ : state) {
        std::memset(picture.picture(), 0, static_cast<size_t>(w) * h * 4);
        benchmark::ClobberMemory();
    }
}

// Decode and memset take turns, so a disturbance hits both alike.
BENCHMARK_CAPTURE(BM_decode_1X_C24, 320x240, 320, 240)->Apply(repeated);
BENCHMARK_CAPTURE(BM_memset, 320x240, 320, 240)->Apply(repeated);
BENCHMARK_CAPTURE(BM_decode_1X_C24, 640x480, 640, 480)->Apply(repeated);
BENCHMARK_CAPTURE(BM_memset, 640x480, 640, 480)->Apply(repeated);

}  // namespace

int main(int argc, char** argv)
{
    initialize_interleaved(&argc, argv);
    BenchReport report;
    benchmark::RunSpecifiedBenchmarks(&report);

    std::printf("\n%-28s %12s %12s %8s %s\n", "decode_packet_1X_C24 (fastest)", "ns/pixel",
                "memset", "ratio", "target");
    const char* sizes[] = {"320x240", "640x480"};
    const int pixels[] = {320 * 240, 640 * 480};
    for (int i = 0; i < 2; i++) {
        double dec = report.ns(std::string("BM_decode_1X_C24/") + sizes[i] + "_min") / pixels[i];
        double set = report.ns(std::string("BM_memset/") + sizes[i] + "_min") / pixels[i];
        if (dec > 0 && set > 0)
            std::printf("%-28s %12.3f %12.3f %8.2f %s\n", sizes[i], dec, set, dec / set,
                        dec <= 6 * set ? "within 6x: yes" : "within 6x: NO");
    }

    // Allocations while packets are decoded.
    Frame f = photo_frame(320, 240);
    Decoder d(320, 240);
    d.frame(f);
    long before = allocation_count();
    for (int round = 0; round < 100; round++)
        d.frame(f);
    long n = allocation_count() - before;
    std::printf("allocations per decoded packet: %.3f (%ld in %zu packets)\n",
                static_cast<double>(n) / (100.0 * f.headers.size()), n, 100 * f.headers.size());
    return 0;
}
