// The still image's file forms at the capture size of 768 x 576: writing
// PostScript, run-length coding, and rasterfile and JPEG round trips.
// Each figure stands beside a reference from the same run: the plain
// write of as many bytes, or a copy of the picture.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/DigitalImage.h"

namespace {

const int W = 768, H = 576;

// A folder of the run's own for the files written, gone with the run.
class Scratch {
public:
    // The files go first because rmdir removes only an empty folder. An empty dir_ means no path
    // was ever asked for.
    ~Scratch()
    {
        if (dir_.empty())
            return;
        for (const std::string& f : files_)
            unlink(f.c_str());
        rmdir(dir_.c_str());
    }
    // Makes the folder on the first call and reuses it afterwards. mkdtemp writes the final name
    // over the X's, which is why the template is a local array and not a literal.
    std::string path(const char* name)
    {
        if (dir_.empty()) {
            char tmpl[] = "/tmp/lv-bench-XXXXXX";
            if (!mkdtemp(tmpl)) {
                std::perror("bench: mkdtemp");
                std::exit(1);
            }
            dir_ = tmpl;
        }
        // The name is noted before the file exists. One asked for twice, such as bench.ras, is
        // listed twice, and the second unlink merely fails.
        files_.push_back(dir_ + "/" + name);
        return files_.back();
    }

private:
    std::string dir_;
    std::vector<std::string> files_;
};

std::string scratch(const char* name)
{
    // One folder serves the whole process. As a static it is destroyed at normal exit, after the
    // last benchmark has finished with its files.
    static Scratch s;
    return s.path(name);
}

// A picture with smooth areas and edges, like a video still.
void still(DigitalImage& im, DIType type)
{
    // The picture is always painted as 24-bit RGB and converted at the end if another type is
    // asked for; DIRGB matches none of the tests and stays as painted.
    im.clear();
    im._type = DIRGB;
    im._depth = 24;
    im._width = W;
    im._height = H;
    im._dataSize = W * H * 3;
    im._data = static_cast<unsigned char*>(malloc(im._dataSize));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            unsigned char* p = im._data + 3 * (y * W + x);
            // A disc of radius 200 about the centre. Outside it the values fit a byte without
            // wrapping: x / 3 reaches 255 at x = 767, y / 3 reaches 191, and (x + y) / 6 reaches
            // 223.
            bool inside = (x - 384) * (x - 384) + (y - 288) * (y - 288) < 200 * 200;
            p[0] = uint8_t(inside ? 200 : x / 3);
            p[1] = uint8_t(inside ? 120 : y / 3);
            p[2] = uint8_t(inside ? 40 : (x + y) / 6);
        }
    if (type == DIColormap)
        im.convertToColormap(256);
    if (type == DIMonochrome)
        im.convertToMonochrome();
    if (type == DIBGR)
        im.convertTo(DIBGR);
}

// Mode "w" truncates, so each pass writes the whole file anew instead of growing it. Closing
// flushes the buffer, so a reader that opens the file next sees every byte written.
void writeBytes(const std::string& path, const unsigned char* data, size_t n)
{
    FILE* f = fopen(path.c_str(), "w");
    fwrite(data, 1, n, f);
    fclose(f);
}

void BM_PostScriptColour(benchmark::State& state)
{
    DigitalImage im;
    still(im, DIBGR);
    std::string path = scratch("bench.ps");
    for (auto _ : state)
        benchmark::DoNotOptimize(im.writeImagePSFile(path.c_str(), 306, 396, 540, 405, 0));
    // The rate is per byte of picture in memory, not per byte of PostScript written.
    state.SetBytesProcessed(state.iterations() * int64_t(im._dataSize));
}
BENCHMARK(BM_PostScriptColour)->Unit(benchmark::kMillisecond);

void BM_PostScriptMono(benchmark::State& state)
{
    DigitalImage im;
    still(im, DIMonochrome);
    std::string path = scratch("bench1.ps");
    for (auto _ : state)
        benchmark::DoNotOptimize(im.writeImagePSFile(path.c_str(), 306, 396, 540, 405, 90));
    state.SetBytesProcessed(state.iterations() * int64_t(im._dataSize));
}
BENCHMARK(BM_PostScriptMono)->Unit(benchmark::kMillisecond);

// Reference: writing as many bytes as the colour PostScript file holds.
void BM_PostScriptReferenceWrite(benchmark::State& state)
{
    // 768 * 576 * 7 is 3,096,576 bytes, against 1,327,104 for the picture at 3 bytes a pixel.
    std::vector<unsigned char> bytes(size_t(W) * H * 7, 'a');
    std::string path = scratch("ref.ps");
    for (auto _ : state)
        writeBytes(path, bytes.data(), bytes.size());
    // Charged at 3 bytes a pixel although 7 are written, so that this rate can be set directly
    // against that of the colour PostScript run.
    state.SetBytesProcessed(state.iterations() * int64_t(W) * H * 3);
}
BENCHMARK(BM_PostScriptReferenceWrite)->Unit(benchmark::kMillisecond);

void BM_RunLengthColormap(benchmark::State& state)
{
    DigitalImage src, im;
    still(src, DIColormap);
    for (auto _ : state) {
        // Coding and decoding work on im in place, so each pass starts from a fresh copy. The cost
        // of that copy is part of the figure.
        im.copy(&src);
        benchmark::DoNotOptimize(im.compressRLE());
        benchmark::DoNotOptimize(im.uncompressRLE());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(src._dataSize));
}
BENCHMARK(BM_RunLengthColormap)->Unit(benchmark::kMicrosecond);

// Reference: the copy alone, which the coding run above includes.
void BM_RunLengthReferenceCopy(benchmark::State& state)
{
    DigitalImage src, im;
    still(src, DIColormap);
    for (auto _ : state)
        benchmark::DoNotOptimize(im.copy(&src));
    state.SetBytesProcessed(state.iterations() * int64_t(src._dataSize));
}
BENCHMARK(BM_RunLengthReferenceCopy)->Unit(benchmark::kMicrosecond);

// src stays as it was made, im is the copy handed to the writer, and back receives the file.
// Copying on each pass keeps anything the writer does to im out of the next one. Both callers use
// the same file name, which works because every pass writes before it reads.
void rasterRoundTrip(benchmark::State& state, DIType type)
{
    DigitalImage src, im, back;
    still(src, type);
    std::string path = scratch("bench.ras");
    for (auto _ : state) {
        im.copy(&src);
        benchmark::DoNotOptimize(im.writeKorvaRaster(path.c_str()));
        benchmark::DoNotOptimize(back.readKorvaRaster(path.c_str()));
        benchmark::DoNotOptimize(back.uncompress());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(src._dataSize));
}

void BM_RasterRoundTripColormap(benchmark::State& state)
{
    rasterRoundTrip(state, DIColormap);
}
BENCHMARK(BM_RasterRoundTripColormap)->Unit(benchmark::kMillisecond);

void BM_RasterRoundTripBGR(benchmark::State& state)
{
    rasterRoundTrip(state, DIBGR);
}
BENCHMARK(BM_RasterRoundTripBGR)->Unit(benchmark::kMillisecond);

// Reference: writing and reading back the 24-bit pixels as one block.
void BM_RasterReferenceIO(benchmark::State& state)
{
    // The vector "in" takes its size from bytes, which is complete by then because declarators are
    // initialised from left to right.
    std::vector<unsigned char> bytes(size_t(W) * H * 3, 7), in(bytes.size());
    std::string path = scratch("ref.raw");
    for (auto _ : state) {
        writeBytes(path, bytes.data(), bytes.size());
        FILE* f = fopen(path.c_str(), "r");
        benchmark::DoNotOptimize(fread(in.data(), 1, in.size(), f));
        fclose(f);
    }
    // The bytes are counted once although they are both written and read, as in the raster round
    // trips.
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_RasterReferenceIO)->Unit(benchmark::kMillisecond);

void BM_JpegRoundTrip(benchmark::State& state)
{
    DigitalImage src, back;
    still(src, DIBGR);
    std::string path = scratch("bench.jpg");
    // src is encoded directly, so unlike the raster runs this figure includes no copy.
    for (auto _ : state) {
        benchmark::DoNotOptimize(src.writeJPEG(path.c_str()));
        benchmark::DoNotOptimize(back.readJPEG(path.c_str()));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(src._dataSize));
}
BENCHMARK(BM_JpegRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
