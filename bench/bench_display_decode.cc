// Every decoding routine on a frame of the photograph beside the
// full-size colour routine on the same packets: full and half size per
// received pixel, double size per output pixel, which is what it writes.

#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/PhotoFrame.h"
#include "decode/DecodeCellB.h"
#include "decode/DitherTables.h"
#include "decode/PictureBuffer.h"

namespace {

// Both tables are indexed by the enum values, so their order must follow DECODE_FORMAT and
// DECODE_ZOOM. The empty first entry fills the place of value 0.
const char* const format_names[] = {"", "C24", "G24", "G8", "S8", "P8", "M1"};
const char* const zoom_names[] = {"QX", "HX", "1X", "2X"};

struct Size {
    int w, h;
    const char* name;
};
const Size sizes[] = {{352, 288, "352x288"}, {640, 480, "640x480"}};

// Eight luma levels 30 apart and five levels 50 apart for each chroma give 8 * 5 * 5 = 200
// combinations. main calls this once, before any routine is timed.
void build_palette_tables()
{
    static const int yq[8] = {21, 51, 81, 111, 141, 171, 201, 231};
    static const int uvq[5] = {-100, -50, 0, 50, 100};
    DitherTables::init_dither(yq, 8, uvq, 5, uvq, 5);
    DitherTables::init_dither_masks();
    DitherTables::init_monodither(1.5);
}

// Everything up to the loop is setup and is not timed. One iteration decodes all packets of one
// frame, so main can divide its time by the pixels of the picture.
void BM_routine(benchmark::State& state, DECODE_FORMAT f, int zoom, int mirror, Size s)
{
    Frame frame = photo_frame(s.w, s.h);
    PictureBuffer picture(f, s.w, s.h);
    picture.set_palette(nullptr, 128);
    DecodeCellB d(&picture);
    d.set_size(s.w, s.h);
    d.set_zoom(static_cast<DECODE_ZOOM>(zoom));
    d.set_mirror(mirror);
    for (auto _ : state) {
        for (size_t i = 0; i < frame.headers.size(); i++)
            d.decode(&frame.headers[i], frame.payloads[i].data(),
                     static_cast<int>(frame.payloads[i].size()));
        // Makes the compiler treat the written picture as used, so the stores are not dropped.
        benchmark::ClobberMemory();
    }
}

// main registers under this name and later looks the result up by it, with "_min" added, so both
// must be built here. A mirrored one reads like decode_packet_1X_G8_m/352x288.
std::string name(DECODE_FORMAT f, int zoom, int mirror, const Size& s)
{
    return std::string("decode_packet_") + zoom_names[zoom] + "_" + format_names[f] +
           (mirror ? "_m" : "") + "/" + s.name;
}

struct Routine {
    DECODE_FORMAT f;
    int zoom, mirror;
};

// Five formats at four zooms, plain and mirrored, make 40, and M1 at full size adds 2.
// Registration and report both walk this list.
std::vector<Routine> routines()
{
    std::vector<Routine> all;
    for (DECODE_FORMAT f : {DECODE_C24, DECODE_G24, DECODE_G8, DECODE_S8, DECODE_P8})
        for (int z = 0; z < 4; z++)
            for (int m = 0; m < 2; m++)
                all.push_back({f, z, m});
    all.push_back({DECODE_M1, DECODE_1X, 0});
    all.push_back({DECODE_M1, DECODE_1X, 1});
    return all;
}

}  // namespace

int main(int argc, char** argv)
{
    build_palette_tables();
    for (const Size& s : sizes)
        for (const Routine& r : routines())
            benchmark::RegisterBenchmark(name(r.f, r.zoom, r.mirror, s).c_str(), BM_routine, r.f,
                                         r.zoom, r.mirror, s)
                ->Apply(repeated);
    initialize_interleaved(&argc, argv);
    BenchReport report;
    benchmark::RunSpecifiedBenchmarks(&report);

    int misses = 0;
    for (const Size& s : sizes) {
        const double pixels = static_cast<double>(s.w) * s.h;
        // The reference is taken anew for each size, so a routine is compared only with the same
        // packets.
        const double ref = report.ns(name(DECODE_C24, DECODE_1X, 0, s) + "_min") / pixels;
        print_goal_header((std::string("routine at ") + s.name + " (fastest run)").c_str(),
                          "ns/pixel", "1X_C24");
        for (const Routine& r : routines()) {
            std::string n = name(r.f, r.zoom, r.mirror, s);
            double ns = report.ns(n + "_min") / pixels;
            // A time of zero or less gives nothing to compare. The reference routine is left out
            // too, along with its mirrored form.
            if (ns <= 0 || ref <= 0 || (r.f == DECODE_C24 && r.zoom == DECODE_1X))
                continue;
            // Quarter size is printed for information and cannot count as a miss. Double size
            // writes four pixels for each one received, so 7 ns per received pixel is judged as
            // 1.75 against the reference itself, while the rest are allowed 1.2 times the
            // reference.
            if (r.zoom == DECODE_QX)
                std::printf("%-46s %11.3f %11.3f %8.2f\n", n.c_str(), ns, ref, ns / ref);
            else if (r.zoom == DECODE_2X)
                misses += !print_goal(n + " per output pixel", ns / 4, ref, 1.0);
            else
                misses += !print_goal(n, ns, ref, 1.2);
        }
    }
    std::printf("routines short of their goal beside decode_packet_1X_C24: %d\n", misses);
    // Misses show only in the printed count, not in the exit status.
    return 0;
}
