/*
 * Converts YUV to RGB bytes, either by evaluating the equations directly or by adding products the
 * constructor has tabulated. Both ways share the constants and clampTrunc, so a change to one
 * formula has to be made in the other.
 */
#include "image/YUVTable.h"

#include <cmath>

namespace {

// The offsets fold in the biases of 16 on Y and 128 on U and V: kR0 is 16 * 1.16438 + 128 *
// 1.59603, about 222.922.
const float kY = 1.16438f;
const float kRV = 1.59603f, kR0 = 222.922f;
const float kGV = 0.812732f, kGU = 0.393173f, kG0 = 135.726f;
const float kBU = 2.01723f, kB0 = 276.836f;

inline uint8_t clampTrunc(float f)
{
    int i = static_cast<int>(f);
    return static_cast<uint8_t>(i < 0 ? 0 : (i > 255 ? 255 : i));
}

}  // namespace

int DIyuv2r(int y, int u, int v)
{
    (void)u;
    return clampTrunc(kY * static_cast<float>(y) + kRV * static_cast<float>(v) - kR0);
}

int DIyuv2g(int y, int u, int v)
{
    return clampTrunc(kY * static_cast<float>(y) - kGV * static_cast<float>(v) -
                      kGU * static_cast<float>(u) + kG0);
}

int DIyuv2b(int y, int u, int v)
{
    (void)v;
    return clampTrunc(kY * static_cast<float>(y) + kBU * static_cast<float>(u) - kB0);
}

int YUVTable::correctLuma(int y, double gamma)
{
    double t = (y - 16) / 220.0;
    // pow of a negative base with a fractional exponent is not a number. For y = 126 and gamma 2,
    // t is 0.5 and the result 171.
    if (t < 0)
        t = 0;
    double l = std::pow(t, 1 / gamma) * 220 + 16;
    // Also catches an infinite result of a tiny gamma.
    if (!(l < MaxLuma))
        return MaxLuma;
    return static_cast<int>(l);
}

YUVTable::YUVTable(double gamma) : gamma_(gamma)
{
    for (int i = 0; i < 256; ++i) {
        luma_[i] = correctLuma(i, gamma);
        yMul_[i] = kY * static_cast<float>(luma_[i]);
        float f = static_cast<float>(i);
        rV_[i] = kRV * f;
        gV_[i] = kGV * f;
        gU_[i] = kGU * f;
        bU_[i] = kBU * f;
    }
}

void YUVTable::convert(uint8_t y, uint8_t u, uint8_t v, uint8_t* rgb) const
{
    float yl = yMul_[y];
    rgb[0] = clampTrunc(yl + rV_[v] - kR0);
    rgb[1] = clampTrunc(yl - gV_[v] - gU_[u] + kG0);
    rgb[2] = clampTrunc(yl + bU_[u] - kB0);
}
