/*
 * Colour conversion, scaling and comparison of pictures for measuring the codec. Both rgb_to_yuv
 * and luma_psnr go through the same luma(), so quality is measured on the scale the encoder's
 * input uses, except that the measurement skips the rounding to bytes.
 */
#include "tools/cellb/YuvConvert.h"

#include <cmath>
#include <cstdint>

#include "decode/PictureBuffer.h"

namespace {

unsigned char clamp_byte(double v)
{
    long r = std::lround(v);
    return static_cast<unsigned char>(r < 0 ? 0 : r > 255 ? 255 : r);
}

// The weights add up to 219, so black gives 16 and white 235.
double luma(const unsigned char* p)
{
    return 16.0 + (65.481 * p[0] + 128.553 * p[1] + 24.966 * p[2]) / 255.0;
}

}  // namespace

void rgb_to_yuv(const RgbPicture& in, std::vector<unsigned char>* yuv)
{
    size_t n = static_cast<size_t>(in.width) * in.height;
    yuv->resize(n * 3);
    for (size_t i = 0; i < n; i++) {
        const unsigned char* p = &in.rgb[i * 3];
        unsigned char* q = &(*yuv)[i * 3];
        q[0] = clamp_byte(luma(p));
        // The three weights of each colour difference add up to 0, so any grey gives exactly 128;
        // pure blue gives 128 + 112 = 240 here.
        q[1] = clamp_byte(128.0 + (-37.797 * p[0] - 74.203 * p[1] + 112.0 * p[2]) / 255.0);
        q[2] = clamp_byte(128.0 + (112.0 * p[0] - 93.786 * p[1] - 18.214 * p[2]) / 255.0);
    }
}

void c24_to_rgb(const PictureBuffer& in, RgbPicture* out)
{
    out->width = in.picture_width();
    out->height = in.picture_height();
    out->rgb.resize(static_cast<size_t>(out->width) * out->height * 3);
    unsigned char* q = out->rgb.data();
    for (int y = 0; y < out->height; y++)
        for (int x = 0; x < out->width; x++) {
            // Red sits in the lowest byte of the word, then green, then blue; the top byte is
            // dropped.
            uint32_t w = in.word(x, y);
            *q++ = static_cast<unsigned char>(w);
            *q++ = static_cast<unsigned char>(w >> 8);
            *q++ = static_cast<unsigned char>(w >> 16);
        }
}

double luma_psnr(const RgbPicture& a, const RgbPicture& b)
{
    size_t n = static_cast<size_t>(a.width) * a.height;
    // Empty pictures or different sizes give 0, which also keeps the loop inside both buffers.
    if (n == 0 || a.width != b.width || a.height != b.height)
        return 0.0;
    double sse = 0.0;
    for (size_t i = 0; i < n; i++) {
        double d = luma(&a.rgb[i * 3]) - luma(&b.rgb[i * 3]);
        sse += d * d;
    }
    // Without any difference the quotient below would divide by zero.
    if (sse == 0.0)
        return 99.0;
    // The peak is 255 although luma spans only 16 to 235. A mean squared error of 1 gives about
    // 48.1 dB.
    return 10.0 * std::log10(255.0 * 255.0 / (sse / n));
}

RgbPicture resample(const RgbPicture& in, int w, int h)
{
    RgbPicture out;
    out.width = w;
    out.height = h;
    out.rgb.resize(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; y++) {
        // Maps pixel centres onto each other. From 4 rows to 2, row 0 lands at 0.5, midway between
        // source rows 0 and 1. From 2 rows to 4, row 0 lands at -0.25 and is held at source row 0,
        // and row 3 lands at 1.25, where y1 repeats the last row.
        double fy = (y + 0.5) * in.height / h - 0.5;
        int y0 = fy < 0 ? 0 : static_cast<int>(fy);
        int y1 = y0 + 1 < in.height ? y0 + 1 : y0;
        double ty = fy < 0 ? 0 : fy - y0;
        for (int x = 0; x < w; x++) {
            double fx = (x + 0.5) * in.width / w - 0.5;
            int x0 = fx < 0 ? 0 : static_cast<int>(fx);
            int x1 = x0 + 1 < in.width ? x0 + 1 : x0;
            double tx = fx < 0 ? 0 : fx - x0;
            for (int c = 0; c < 3; c++) {
                auto at = [&](int xx, int yy) {
                    return in.rgb[(static_cast<size_t>(yy) * in.width + xx) * 3 + c];
                };
                double top = at(x0, y0) * (1 - tx) + at(x1, y0) * tx;
                double bottom = at(x0, y1) * (1 - tx) + at(x1, y1) * tx;
                out.rgb[(static_cast<size_t>(y) * w + x) * 3 + c] =
                    clamp_byte(top * (1 - ty) + bottom * ty);
            }
        }
    }
    return out;
}
