// CellB encoding of a 640 x 480 photograph, beside the JPEG library
// compressing the same Y, Cb, Cr picture at quality 85; the luminance
// PSNR of both, and the allocations while frames are encoded and cut.
// At every send size of both size tables, the encode beside a memcpy of
// its input; and a still scene with conditional replenishment: bytes
// beside full frames, time beside the encode of a full frame.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "bench/BenchReport.h"
#include "decode/CellbRgbTables.h"
#include "decode/DecodeCellB.h"
#include "decode/PictureBuffer.h"
#include "tools/cellb/JpegPhoto.h"
#include "tools/cellb/YuvConvert.h"
#include "video/CellbEncoder.h"
#include "video/CellbFrameCutter.h"
#include "video/NachosSizes.h"
#include "video/VideoPacket.h"

namespace {

// Measures the speed, size and quality of the CellB encoder against the JPEG library, a plain
// memory copy and its own full frames. The pictures come from one photograph, resampled and
// converted once per size and then cached, so that loading stays out of the timed loops. main
// registers a pair of benchmarks for each send size and runs all of them. It then measures picture
// quality by decoding again, prints the goals, and finally counts allocations while frames are
// encoded and cut.
const int W = 640, H = 480;

// Keeps the picture in both forms: yuv is what the encoders read, rgb is what the decoded CellB
// picture is compared with.
struct Photo {
    RgbPicture rgb;
    std::vector<unsigned char> yuv;
    Photo()
    {
        RgbPicture photo;
        std::string error;
        // Nothing here can be measured without the photograph, so a failed load ends the program.
        if (load_jpeg(kPhotoPath, &photo, &error) != 0) {
            std::fprintf(stderr, "bench_cellb_encode: %s\n", error.c_str());
            std::exit(1);
        }
        rgb = resample(photo, W, H);
        rgb_to_yuv(rgb, &yuv);
    }
};

// Loaded on the first call and kept until the program ends.
const Photo& photo()
{
    static const Photo p;
    return p;
}

// Compresses into one buffer made beforehand, as large as any result.
class JpegCompressor {
public:
    // The buffer has 4 * 640 * 480 = 1228800 bytes, more than the 921600 of the raw picture. It
    // must hold any result: the library moves to a larger buffer of its own when space runs out,
    // and data() would then not have the whole picture.
    explicit JpegCompressor(int quality) : out_(4 * W * H)
    {
        // The error handler must be in place before jpeg_create_compress, which may already report
        // errors through it.
        c_.err = jpeg_std_error(&err_);
        jpeg_create_compress(&c_);
        c_.image_width = W;
        c_.image_height = H;
        c_.input_components = 3;
        // Must be set before jpeg_set_defaults, which picks its settings by the input colour
        // space. The quality comes after it, since the defaults would overwrite it.
        c_.in_color_space = JCS_YCbCr;
        jpeg_set_defaults(&c_);
        jpeg_set_quality(&c_, quality, TRUE);
    }
    ~JpegCompressor() { jpeg_destroy_compress(&c_); }

    // Compresses one picture and returns its length in bytes; the result stays in out_ until the
    // next call. The same compressor object serves every picture, so its setup is not part of the
    // time.
    unsigned long compress(const unsigned char* yuv)
    {
        unsigned char* buffer = out_.data();
        // Goes in as the room available and comes back from jpeg_finish_compress as the compressed
        // length.
        unsigned long size = out_.size();
        jpeg_mem_dest(&c_, &buffer, &size);
        jpeg_start_compress(&c_, TRUE);
        while (c_.next_scanline < c_.image_height) {
            // The library advances next_scanline itself; row 2 starts at byte 2 * 640 * 3 = 3840.
            // The cast is needed because its row type is not const, though it only reads the row.
            JSAMPROW row = const_cast<unsigned char*>(yuv) + c_.next_scanline * W * 3;
            jpeg_write_scanlines(&c_, &row, 1);
        }
        jpeg_finish_compress(&c_);
        return size;
    }
    const unsigned char* data() const { return out_.data(); }

private:
    jpeg_compress_struct c_;
    // c_ holds a pointer to this, so the two must live equally long.
    jpeg_error_mgr err_;
    std::vector<unsigned char> out_;
};

void BM_cellb_encode(benchmark::State& state)
{
    // Replenishment is not switched on here, so this is the time of full frames.
    CellbEncoder enc;
    enc.set_size(W, H);
    for (auto _ : state) {
        enc.encode(photo().yuv.data());
        benchmark::ClobberMemory();
    }
}

void BM_cellb_encode_plain(benchmark::State& state)
{
    // Each cell of 4 x 4 pixels becomes 4 bytes: 160 x 120 cells make 76800, which is W * H / 4.
    std::vector<unsigned char> out(W * H / 4);
    for (auto _ : state) {
        // Calls the kernel directly on the whole picture, with rows 640 * 3 = 1920 bytes apart;
        // the results list it as the plain kernel.
        CellbEncoder::encode_cells(photo().yuv.data(), W * 3, W / 4, H / 4, 4, out.data(), false);
        benchmark::ClobberMemory();
    }
}

void BM_jpeg_q85(benchmark::State& state)
{
    JpegCompressor jpeg(85);
    for (auto _ : state) {
        benchmark::DoNotOptimize(jpeg.compress(photo().yuv.data()));
        benchmark::ClobberMemory();
    }
}

// The photograph at one send size.
struct Sized {
    int w, h;
    std::vector<unsigned char> yuv;
};

// Finds the photograph at the given size, or makes it on the first request. Call it before a timed
// loop, since the first call loads and resamples the file.
const Sized& sized(int w, int h)
{
    // Holds pointers so that references already handed out stay valid when the vector grows; the
    // pictures are kept until the program ends.
    static std::vector<Sized*> made;
    for (Sized* s : made)
        if (s->w == w && s->h == h)
            return *s;
    Sized* s = new Sized{w, h, {}};
    RgbPicture photo;
    std::string error;
    if (load_jpeg(kPhotoPath, &photo, &error) != 0)
        std::exit(1);
    rgb_to_yuv(resample(photo, w, h), &s->yuv);
    made.push_back(s);
    return *s;
}

void BM_encode_at(benchmark::State& state, int w, int h)
{
    const Sized& in = sized(w, h);
    CellbEncoder enc;
    enc.set_size(w, h);
    for (auto _ : state) {
        enc.encode(in.yuv.data());
        benchmark::ClobberMemory();
    }
}

void BM_memcpy_at(benchmark::State& state, int w, int h)
{
    const Sized& in = sized(w, h);
    // As large as the encoder's input, three bytes per pixel: 230400 for 320 x 240.
    std::vector<unsigned char> out(in.yuv.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.yuv.data(), in.yuv.size());
        benchmark::ClobberMemory();
    }
}

// Used both to register the benchmarks and to look up their results, so the names agree.
std::string size_name(int w, int h)
{
    return std::to_string(w) + "x" + std::to_string(h);
}

// A talking head: the photograph at 320 x 240 with sensor noise of a few
// levels on every pixel, and a mouth (a patch of 32 x 16 pixels) that
// changes every frame.
const int SW = 320, SH = 240;
// Two seconds at 30 frames per second, which still_bytes_per_frame() relies on to cover two
// refresh periods.
const int kStillFrames = 60;

struct StillScene {
    std::vector<std::vector<unsigned char>> frames;
    StillScene()
    {
        const Sized& base = sized(SW, SH);
        // A fixed seed gives the same scene in every run. It carries on from frame to frame, so
        // the noise differs between frames.
        uint32_t seed = 12345;
        for (int f = 0; f < kStillFrames; f++) {
            std::vector<unsigned char> yuv = base.yuv;
            // Steps over whole pixels, so only Y changes and the chroma stays still.
            for (size_t i = 0; i < yuv.size(); i += 3) {
                seed = seed * 1103515245u + 12345u;
                // The remainder is 0 to 4, so the noise lies between -2 and 2.
                int noise = static_cast<int>((seed >> 16) % 5) - 2;
                // Clamped so that a bright pixel cannot wrap to dark: 254 + 2 becomes 255, not 0.
                yuv[i] = static_cast<unsigned char>(std::min(255, std::max(0, yuv[i] + noise)));
            }
            // Drawn after the noise, which it replaces. Its edges are multiples of 4, so it covers
            // exactly 8 x 4 cells. Each frame adds 3 * 37 = 111 to the values: the first pixel is
            // 176 in frame 0 and 31 in frame 1, after the wrap at 256.
            for (int y = 160; y < 176; y++)
                for (int x = 144; x < 176; x++)
                    yuv[(y * SW + x) * 3] =
                        static_cast<unsigned char>(((x + f * 3) * 37 + y * 11) & 255);
            frames.push_back(yuv);
        }
    }
};

const StillScene& still_scene()
{
    static const StillScene s;
    return s;
}

// Frames between two full pictures, after the first: the refresh comes
// once a second at 30 frames per second.
void BM_replenish_still(benchmark::State& state)
{
    const StillScene& scene = still_scene();
    CellbEncoder enc;
    enc.set_size(SW, SH);
    enc.set_replenish(true);
    // So far off that no periodic full picture should fall within the timing.
    enc.set_refresh_interval(1 << 30);
    // Gives the encoder a first picture to compare the following ones with.
    enc.encode(scene.frames[0].data());
    size_t f = 1;
    for (auto _ : state) {
        enc.encode(scene.frames[f].data());
        // Runs through frames 1 to 59 and back to 1; frame 0 was used up before the loop.
        f = f + 1 < scene.frames.size() ? f + 1 : 1;
        benchmark::ClobberMemory();
    }
}

void BM_full_still(benchmark::State& state)
{
    const StillScene& scene = still_scene();
    // Takes the same frames in the same order as BM_replenish_still but leaves replenishment off,
    // so the two differ only in how the encoder works.
    CellbEncoder enc;
    enc.set_size(SW, SH);
    size_t f = 1;
    for (auto _ : state) {
        enc.encode(scene.frames[f].data());
        f = f + 1 < scene.frames.size() ? f + 1 : 1;
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_replenish_still)->Apply(repeated);
BENCHMARK(BM_full_still)->Apply(repeated);

// Mean bytes per frame of the still scene over two seconds, a full
// picture once a second.
double still_bytes_per_frame()
{
    const StillScene& scene = still_scene();
    CellbEncoder enc;
    enc.set_size(SW, SH);
    enc.set_replenish(true);
    // With 60 frames, this makes the mean include the cost of the regular full pictures and not
    // just of the small frames between them.
    enc.set_refresh_interval(30);
    long bytes = 0;
    for (const auto& frame : scene.frames)
        bytes += enc.encode(frame.data());
    return static_cast<double>(bytes) / static_cast<double>(scene.frames.size());
}

BENCHMARK(BM_cellb_encode)->Apply(repeated);
BENCHMARK(BM_cellb_encode_plain)->Apply(repeated);
BENCHMARK(BM_jpeg_q85)->Apply(repeated);

// Encodes the photograph, decodes it at full size, and compares the luminance of the result with
// the RGB picture it came from.
double cellb_psnr()
{
    build_yyrgb(1.0);
    CellbEncoder enc;
    enc.set_size(W, H);
    int n = enc.encode(photo().yuv.data());
    PictureBuffer picture(DECODE_C24, W, H);
    DecodeCellB decoder(&picture);
    decoder.set_size(W, H);
    decoder.set_zoom(DECODE_1X);
    // One header with the full width and height lets the whole frame be decoded as a single
    // packet, without the cutter.
    cellb_hdr h{0, 0, 0, W, H};
    std::vector<unsigned char> codes(enc.codes(), enc.codes() + n);
    decoder.decode(&h, codes.data(), n);
    RgbPicture out;
    c24_to_rgb(picture, &out);
    return luma_psnr(photo().rgb, out);
}

// The JPEG library takes the Y, Cb, Cr bytes as they are, so its
// luminance is compared with the picture's own Y plane.
double jpeg_psnr(unsigned long* bytes)
{
    JpegCompressor jpeg(85);
    *bytes = jpeg.compress(photo().yuv.data());
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), *bytes);
    jpeg_read_header(&d, TRUE);
    // Must stand between reading the header, which chooses a default, and starting the
    // decompression. Without it the output would be RGB and its first byte would not be Y.
    d.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&d);
    std::vector<unsigned char> out(W * H * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &out[d.output_scanline * W * 3];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    double sse = 0;
    // Looks at every third byte, the Y of each pixel.
    for (int i = 0; i < W * H; i++) {
        double e = out[i * 3] - photo().yuv[i * 3];
        sse += e * e;
    }
    // An exact match would divide by zero, so it is reported as 99 dB. Otherwise, a mean squared
    // error of 6.5025 gives 65025 / 6.5025 = 10000, which is 40 dB.
    return sse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (sse / (W * H)));
}

}  // namespace

int main(int argc, char** argv)
{
    // Each encode is registered next to the copy of the same size, so the pair can be compared in
    // the table below.
    for (const auto* table : {Nachos_NTSC_sizes, Nachos_PAL_sizes})
        for (int i = 0; i < 5; i++) {
            int w = table[i][0], h = table[i][1];
            std::string n = size_name(w, h);
            benchmark::RegisterBenchmark(("BM_encode_at/" + n).c_str(), BM_encode_at, w, h)
                ->Apply(repeated);
            benchmark::RegisterBenchmark(("BM_memcpy_at/" + n).c_str(), BM_memcpy_at, w, h)
                ->Apply(repeated);
        }
    initialize_interleaved(&argc, argv);
    // Loads the photograph now, or the first benchmark to use it would carry the loading in its
    // time.
    photo();
    BenchReport report;
    benchmark::RunSpecifiedBenchmarks(&report);

    const double pixels = W * H;
    double cellb = report.ns("BM_cellb_encode_min") / pixels;
    double plain = report.ns("BM_cellb_encode_plain_min") / pixels;
    double jpeg = report.ns("BM_jpeg_q85_min") / pixels;
    unsigned long jpeg_bytes = 0;
    // Also fills in jpeg_bytes for the table, so it must run before the rows are printed.
    double jpeg_db = jpeg_psnr(&jpeg_bytes);
    double cellb_db = cellb_psnr();
    std::printf("\n%-34s %10s %10s %10s\n", "encode 640x480 (fastest)", "ns/pixel", "bytes",
                "luma dB");
    if (cellb > 0)
        std::printf("%-34s %10.3f %10d %10.2f\n", "CellB", cellb, W * H / 4, cellb_db);
    if (plain > 0)
        std::printf("%-34s %10.3f %10d %10.2f\n", "CellB, plain kernel", plain, W * H / 4,
                    cellb_db);
    if (jpeg > 0)
        std::printf("%-34s %10.3f %10lu %10.2f\n", "JPEG library, quality 85", jpeg, jpeg_bytes,
                    jpeg_db);
    print_goal_header("encode 640x480 (fastest run)", "ns/pixel", "CellB");
    // JPEG stands first, so the ratio tells how many times faster CellB is.
    print_goal("JPEG library through its own API / CellB", jpeg, cellb, 10.0, true);
    if (cellb > 0)
        std::printf("CellB luminance at %.2f dB (goal at least 30: %s)\n", cellb_db,
                    cellb_db >= 30.0 ? "met" : "NOT met");

    print_goal_header("encode at each send size (fastest run)", "ns/frame", "memcpy");
    for (const auto* table : {Nachos_NTSC_sizes, Nachos_PAL_sizes})
        for (int i = 0; i < 5; i++) {
            std::string n = size_name(table[i][0], table[i][1]);
            print_goal(n, report.ns("BM_encode_at/" + n + "_min"),
                       report.ns("BM_memcpy_at/" + n + "_min"), 4.0);
        }

    print_goal_header("still scene 320x240, replenishing", "bytes", "full");
    // A full frame is 320 * 240 / 4 = 19200 bytes, so a ratio of 20 corresponds to a mean of 960
    // bytes.
    print_goal("full frame / mean frame, a full one each second", static_cast<double>(SW * SH / 4),
               still_bytes_per_frame(), 20.0, true);
    print_goal_header("still scene 320x240, replenishing", "ns/frame", "full");
    print_goal("replenished frame / full frame", report.ns("BM_replenish_still_min"),
               report.ns("BM_full_still_min"), 1.5);

    // Allocations while frames are encoded and cut into packets.
    CellbEncoder enc;
    // Sizing the encoder comes before the count; the first frame it encodes falls inside it.
    enc.set_size(W, H);
    CellbFrameCutter cutter;
    static unsigned char payload[VIDEO_MAX_PACKET];
    long packets = 0;
    long before = allocation_count();
    for (int frame = 0; frame < 20; frame++) {
        int n = enc.encode(photo().yuv.data());
        // Each frame is cut down to its last packet before the next encode replaces the codes.
        cutter.start_frame(enc.codes(), n, W, H);
        cellb_hdr hdr;
        int length, last = 0;
        while (!last) {
            last = cutter.encode_cellb_packet(frame, &hdr, payload, &length,
                                              VIDEO_DEFAULT_PACKET - VIDEO_PACKET_HEADERS);
            packets++;
        }
    }
    long n = allocation_count() - before;
    // Divides by the packets actually cut, since their number per frame depends on the cutter.
    std::printf("allocations per encoded packet: %.3f (%ld in %ld packets)\n",
                static_cast<double>(n) / packets, n, packets);
    return 0;
}
