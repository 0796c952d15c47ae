#ifndef IMAGE_YUVTABLE_H
#define IMAGE_YUVTABLE_H

#include <cstdint>

// YUV to RGB through tables built once per gamma. Every product is the
// single-precision product the reference equations form, and the sums
// are taken in the same order, so each result equals DIyuv2r/g/b applied
// to the gamma-corrected luma.
class YUVTable {
public:
    // Luma at or above this saturates every channel, so the corrected
    // luma is held below it whatever the gamma.
    static const int MaxLuma = 1000;

    explicit YUVTable(double gamma);

    double gamma() const { return gamma_; }
    // Gamma-corrected luma of a captured Y value.
    int luma(uint8_t y) const { return luma_[y]; }
    void convert(uint8_t y, uint8_t u, uint8_t v, uint8_t* rgb) const;
    // Reference for luma(): the correction formula itself.
    static int correctLuma(int y, double gamma);

private:
    double gamma_;
    int luma_[256];
    float yMul_[256];
    float rV_[256], gV_[256], gU_[256], bU_[256];
};

#endif
