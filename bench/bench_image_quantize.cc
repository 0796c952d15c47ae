// Median-cut quantization of a 640 x 480 photograph to 256 colours, beside
// the one-bit dither of the same picture as the reference from this run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "image/DigitalImage.h"

namespace {

const int W = 640, H = 480;
// A natural photograph shipped by a Debian wallpaper package.
const char kPhoto[] = "/usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg";

void allocRGB(DigitalImage& im)
{
    im.clear();
    im._data = static_cast<unsigned char*>(malloc(W * H * 3));
    im.setLayout(DIRGB, 24, W, H, W * H * 3);
}

// Decodes the photograph at a quarter of its size and cuts 640 x 480 from
// its middle; without it, a synthetic picture of many colours stands in.
bool loadPhoto(DigitalImage& im)
{
    FILE* f = fopen(kPhoto, "rb");
    if (!f)
        return false;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = 4;
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    int ow = cinfo.output_width, oh = cinfo.output_height;
    bool ok = ow >= W && oh >= H;
    std::vector<unsigned char> row(size_t(ow) * 3);
    int x0 = (ow - W) / 2, y0 = (oh - H) / 2;
    if (ok)
        allocRGB(im);
    while (cinfo.output_scanline < cinfo.output_height) {
        int y = cinfo.output_scanline;
        unsigned char* p = row.data();
        jpeg_read_scanlines(&cinfo, &p, 1);
        if (ok && y >= y0 && y < y0 + H)
            memcpy(im._data + size_t(y - y0) * W * 3, p + x0 * 3, W * 3);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
    return ok;
}

void picture(DigitalImage& im)
{
    if (loadPhoto(im))
        return;
    std::fprintf(stderr, "bench_image_quantize: %s missing, using a synthetic picture\n", kPhoto);
    allocRGB(im);
    for (uint32_t i = 0; i < im._dataSize; ++i)
        im._data[i] = uint8_t((i * 2654435761u) >> 24);
}

void BM_Quantize256(benchmark::State& state)
{
    DigitalImage src, im;
    picture(src);
    for (auto _ : state) {
        im.copy(&src);
        benchmark::DoNotOptimize(im.quantize(256));
    }
    state.counters["colours"] = im._numColors;
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_Quantize256)->Unit(benchmark::kMillisecond);

void BM_DitherReference(benchmark::State& state)
{
    DigitalImage src, im;
    picture(src);
    for (auto _ : state) {
        im.copy(&src);
        benchmark::DoNotOptimize(im.dither());
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_DitherReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
