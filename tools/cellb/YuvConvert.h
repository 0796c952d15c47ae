#ifndef TOOLS_CELLB_YUVCONVERT_H
#define TOOLS_CELLB_YUVCONVERT_H

#include <vector>

#include "tools/cellb/Ppm.h"

class PictureBuffer;

// Studio-range Y, Cb, Cr of the standard conversion the decoders invert,
// 3 bytes per pixel.
void rgb_to_yuv(const RgbPicture& in, std::vector<unsigned char>* yuv);
// The picture of a 24-bit colour decoder buffer.
void c24_to_rgb(const PictureBuffer& in, RgbPicture* out);
// Peak signal-to-noise ratio in dB of the luminance of b against that of
// a; both the same size. 99 for identical pictures.
double luma_psnr(const RgbPicture& a, const RgbPicture& b);
// Bilinear resampling to w x h.
RgbPicture resample(const RgbPicture& in, int w, int h);

#endif
