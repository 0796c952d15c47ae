#include "capture/SyntheticCamera.h"

#include <algorithm>
#include <cstring>

#include "video/NearestScale.h"

namespace {

// Y, U, V of the classic bars: white, yellow, cyan, green, magenta, red,
// blue, black.
const unsigned char kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                   {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};

// Position that runs from 0 to span and back again.
int bounce(unsigned long t, int span)
{
    if (span <= 0)
        return 0;
    unsigned long period = 2UL * span;
    int p = static_cast<int>(t % period);
    return p <= span ? p : static_cast<int>(period) - p;
}

}  // namespace

int SyntheticCamera::width() const
{
    return port_ == 2 ? 768 : 640;
}

int SyntheticCamera::height() const
{
    return port_ == 2 ? 576 : 480;
}

const char* SyntheticCamera::standard() const
{
    return port_ == 2 ? "PAL" : "NTSC";
}

int SyntheticCamera::set_port(int port)
{
    if (port < 0 || port > 2)
        return -1;
    port_ = port;
    return 0;
}

int SyntheticCamera::grab(unsigned char* yuv)
{
    return grab_scaled(yuv, width(), height());
}

int SyntheticCamera::grab_scaled(unsigned char* yuv, int w, int h)
{
    if (w <= 0 || h <= 0)
        return -1;
    if (sampling_.full_width != width() || sampling_.full_height != height() ||
        sampling_.width != w || sampling_.height != h) {
        sampling_.set(width(), height(), w, h);
        background_port_ = -1;
    }
    const size_t bytes = static_cast<size_t>(w) * h * 3;
    if (background_port_ != port_) {
        background_.resize(bytes);
        render_background(port_, sampling_, background_.data());
        background_port_ = port_;
    }
    std::memcpy(yuv, background_.data(), bytes);
    render_moving(frame_++, sampling_, yuv);
    return 0;
}

void SyntheticCamera::Sampling::set(int fw, int fh, int w, int h)
{
    full_width = fw;
    full_height = fh;
    width = w;
    height = h;
    cols.resize(static_cast<size_t>(w));
    rows.resize(static_cast<size_t>(h));
    nearest_samples(fw, w, cols.data());
    nearest_samples(fh, h, rows.data());
}

void SyntheticCamera::render(unsigned long frame, int port, int width, int height,
                             unsigned char* yuv)
{
    Sampling s;
    s.set(width, height, width, height);
    render_background(port, s, yuv);
    render_moving(frame, s, yuv);
}

void SyntheticCamera::render_background(int port, const Sampling& s, unsigned char* yuv)
{
    const int width = s.full_width, height = s.full_height, half = height / 2;
    const size_t row_bytes = static_cast<size_t>(s.width) * 3;
    // Per output column, what its source column shows: the divisions are
    // made once per column, not per pixel.
    std::vector<unsigned char> bars(row_bytes), ramp(static_cast<size_t>(s.width));
    std::vector<int> shift(static_cast<size_t>(s.width)), phase(static_cast<size_t>(s.width));
    for (int x = 0; x < s.width; x++) {
        const int sx = s.cols[x];
        // Top half: bars, in an order that tells the ports apart.
        std::memcpy(&bars[x * 3], kBars[(sx * 8 / width + port * 3) % 8], 3);
        // Bottom half: checkerboards from one to eight pixels wide over a
        // slow colour ramp: texture at every scale the sizes keep.
        shift[x] = sx * 4 / width;
        phase[x] = sx >> shift[x];
        ramp[x] = static_cast<unsigned char>(64 + sx * 128 / width);
    }
    for (int y = 0; y < s.height; y++) {
        const int sy = s.rows[y];
        unsigned char* row = yuv + y * row_bytes;
        if (sy < half) {
            std::memcpy(row, bars.data(), row_bytes);
            continue;
        }
        const unsigned char v =
            static_cast<unsigned char>(64 + (sy - half) * 128 / (height - half));
        for (int x = 0; x < s.width; x++) {
            const int on = (phase[x] ^ (sy >> shift[x])) & 1;
            row[x * 3] = static_cast<unsigned char>(on ? 200 : 50);
            row[x * 3 + 1] = ramp[x];
            row[x * 3 + 2] = v;
        }
    }
}

void SyntheticCamera::render_moving(unsigned long frame, const Sampling& s, unsigned char* yuv)
{
    const int width = s.full_width, height = s.full_height;
    const size_t row_bytes = static_cast<size_t>(s.width) * 3;
    // The output columns whose source column is below c.
    auto columns_below = [&](int c) {
        return static_cast<int>(std::lower_bound(s.cols.begin(), s.cols.end(), c) - s.cols.begin());
    };
    // The moving box: a lit face-like patch with stripes that travel.
    const int bw = width / 5, bh = height / 5;
    const int bx = bounce(frame * 6, width - bw), by = bounce(frame * 4, height - bh);
    const int x0 = columns_below(bx), x1 = columns_below(bx + bw);
    const int f = static_cast<int>(frame % 16);
    for (int y = 0; y < s.height; y++) {
        const int dy = s.rows[y] - by;
        if (dy < 0 || dy >= bh)
            continue;
        unsigned char* row = yuv + y * row_bytes;
        const int lit = 120 + dy * 100 / bh;
        for (int x = x0; x < x1; x++) {
            int stripe = ((s.cols[x] - bx + dy + f) / 4) & 1;
            row[x * 3] = static_cast<unsigned char>(lit - stripe * 40);
            row[x * 3 + 1] = 110;
            row[x * 3 + 2] = 160;
        }
    }
    // A running bar along the bottom edge counts the frames.
    const int len = columns_below(static_cast<int>(frame % static_cast<unsigned long>(width)));
    for (int y = 0; y < s.height; y++)
        if (s.rows[y] >= height - 8)
            std::memset(yuv + y * row_bytes, 235, static_cast<size_t>(len) * 3);
}
