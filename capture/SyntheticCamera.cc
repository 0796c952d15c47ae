#include "capture/SyntheticCamera.h"

#include <cstring>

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
    render(frame_++, port_, width(), height(), yuv);
    return 0;
}

void SyntheticCamera::render(unsigned long frame, int port, int width, int height,
                             unsigned char* yuv)
{
    const int half = height / 2;
    // Top half: bars, in an order that tells the ports apart.
    for (int y = 0; y < half; y++) {
        unsigned char* row = yuv + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width; x++) {
            const unsigned char* c = kBars[(x * 8 / width + port * 3) % 8];
            row[x * 3] = c[0];
            row[x * 3 + 1] = c[1];
            row[x * 3 + 2] = c[2];
        }
    }
    // Bottom half: checkerboards from one to eight pixels wide over a
    // slow colour ramp: texture at every scale the sizes keep.
    for (int y = half; y < height; y++) {
        unsigned char* row = yuv + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width; x++) {
            int shift = x * 4 / width;
            int on = ((x >> shift) ^ (y >> shift)) & 1;
            row[x * 3] = static_cast<unsigned char>(on ? 200 : 50);
            row[x * 3 + 1] = static_cast<unsigned char>(64 + x * 128 / width);
            row[x * 3 + 2] = static_cast<unsigned char>(64 + (y - half) * 128 / (height - half));
        }
    }
    // The moving box: a lit face-like patch with stripes that travel.
    const int bw = width / 5, bh = height / 5;
    const int bx = bounce(frame * 6, width - bw), by = bounce(frame * 4, height - bh);
    for (int y = 0; y < bh; y++) {
        unsigned char* row = yuv + (static_cast<size_t>(by + y) * width + bx) * 3;
        for (int x = 0; x < bw; x++) {
            int stripe = ((x + y + static_cast<int>(frame % 16)) / 4) & 1;
            row[x * 3] = static_cast<unsigned char>(120 + y * 100 / bh - stripe * 40);
            row[x * 3 + 1] = 110;
            row[x * 3 + 2] = 160;
        }
    }
    // A running bar along the bottom edge counts the frames.
    const int len = static_cast<int>(frame % static_cast<unsigned long>(width));
    for (int y = height - 8; y < height; y++)
        std::memset(yuv + static_cast<size_t>(y) * width * 3, 235, static_cast<size_t>(len) * 3);
}
