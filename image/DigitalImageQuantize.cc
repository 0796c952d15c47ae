// The two algorithmic conversions: median-cut quantization and the
// one-bit dither.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/DIAssert.h"
#include "image/DigitalImage.h"
#include "image/Quantizer.h"

// Reduces a picture's colours in two ways: to a colormap of at most numColors entries, with the
// choice left to Quantizer::run, or to one bit a pixel by spreading each pixel's rounding error
// over its neighbours. Both build the new map and pixels in separate buffers and install them as
// the last step, so a failure return leaves the picture as it was. Pictures already reduced far
// enough return DIOk untouched.
int DigitalImage::quantize(unsigned int numColors)
{
    DI_ASSERT((numColors >= 2) && (numColors <= MaxColormapSize));
    if (_type == DIMonochrome)
        return DIOk;
    if (_type == DIColormap && _numColors <= numColors)
        return DIOk;
    if (_type != DIColormap && _type != DIRGB && _type != DIBGR)
        return DIFailed;
    if (!pixelsPresent() || (_type == DIColormap && (!_colormap || _numColors == 0)))
        return DIFailed;
    uint64_t size = product(_width, _height);
    if (size > MaxDataSize)
        return DINoMemory;
    DIColor* map = static_cast<DIColor*>(std::malloc(numColors * sizeof(DIColor)));
    unsigned char* out = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (!map || !out) {
        std::free(map);
        std::free(out);
        return DINoMemory;
    }
    unsigned int used = Quantizer::run(*this, numColors, map, out);
    // Zero colours used is taken as a failure; the buffers still belong to this method then and
    // are freed here.
    if (used == 0) {
        std::free(map);
        std::free(out);
        return DINoMemory;
    }
    replaceColormap(map, used);
    replacePixels(DIColormap, 8, out, static_cast<uint32_t>(size));
    return DIOk;
}

namespace {

// Luminance runs on a scale where 32768 is white, and the threshold sits halfway.
const int kWhite = 32768;
const int kThreshold = 16384;

// Darkens the middle tones with two straight pieces that meet at 16384: below it the slope is 1/2,
// above it 3/2. So 8192 becomes 4096, 16384 becomes 8192, and 32640 becomes 8192 + 24384 = 32576.
unsigned int ToneScaleAdjust(unsigned int v)
{
    if (v < 16384)
        return v >> 1;
    return 8192 + (((v - 16384) * 24576u) >> 14);
}

unsigned int adjustedLuminance(unsigned r, unsigned g, unsigned b)
{
    double l = 0.3 * (r * 256) + 0.59 * (g * 256) + 0.11 * (b * 256);
    return ToneScaleAdjust(static_cast<unsigned int>(l) >> 1);
}

// cur and next point at cell 0 of rows that have one guard cell before
// and after. Each share is truncated on its own.
void DitherLeftToRight(int* cur, int* next, int width)
{
    // A cell of 8192 turns black and passes its error on: 3584 to the next cell, and 1536, 2560
    // and 512 to the row below. At the row's ends the outer shares land in the guard cells.
    for (int x = 0; x < width; ++x) {
        int v = cur[x];
        int o = v <= kThreshold ? 0 : kWhite;
        cur[x] = o;
        int e = v - o;
        cur[x + 1] += 7 * e / 16;
        next[x - 1] += 3 * e / 16;
        next[x] += 5 * e / 16;
        next[x + 1] += e / 16;
    }
}

// Mirror image of DitherLeftToRight; dither alternates the two so that errors do not drift to one
// side all the way down.
void DitherRightToLeft(int* cur, int* next, int width)
{
    for (int x = width - 1; x >= 0; --x) {
        int v = cur[x];
        int o = v <= kThreshold ? 0 : kWhite;
        cur[x] = o;
        int e = v - o;
        cur[x - 1] += 7 * e / 16;
        next[x + 1] += 3 * e / 16;
        next[x] += 5 * e / 16;
        next[x - 1] += e / 16;
    }
}

}  // namespace

int DigitalImage::dither()
{
    if (_type == DIMonochrome)
        return DIOk;
    if (_type != DIColormap && _type != DIRGB && _type != DIBGR)
        return DIFailed;
    if (!pixelsPresent() || (_type == DIColormap && (!_colormap || _numColors == 0)))
        return DIFailed;
    // Error sums stay within int only for rows of sane width.
    if (_width > (1u << 24))
        return DIFailed;
    uint64_t stride = rowLength(1, _width);
    uint64_t size = product(stride, _height);
    if (size > MaxDataSize)
        return DINoMemory;
    DIColor* map = newMonoColormap();
    // Zeroed because the loop below sets just the black bits.
    unsigned char* bits = static_cast<unsigned char*>(std::calloc(size ? size : 1, 1));
    if (!map || !bits) {
        std::free(map);
        std::free(bits);
        return DINoMemory;
    }
    unsigned int lut[MaxColormapSize];
    if (_type == DIColormap)
        for (unsigned i = 0; i < _numColors; ++i)
            lut[i] = adjustedLuminance(_colormap[i].red, _colormap[i].green, _colormap[i].blue);
    // One guard cell on either side; what gathers there does not flow back into a pixel.
    std::vector<int> rowA(_width + 2), rowB(_width + 2);
    int* cur = rowA.data() + 1;
    int* next = rowB.data() + 1;
    int w = int(_width);
    for (uint32_t y = 0; y < _height; ++y) {
        const unsigned char* in = _data + uint64_t(y) * rowLength();
        // Adds to cur rather than assigning, since it already holds the error passed down from the
        // row above.
        for (int x = 0; x < w; ++x) {
            if (_type == DIColormap) {
                cur[x] += lut[in[x] < _numColors ? in[x] : _numColors - 1];
            } else {
                const unsigned char* p = in + 3 * x;
                cur[x] += _type == DIRGB ? adjustedLuminance(p[0], p[1], p[2])
                                         : adjustedLuminance(p[2], p[1], p[0]);
            }
        }
        if (y % 2 == 0)
            DitherLeftToRight(cur, next, w);
        else
            DitherRightToLeft(cur, next, w);
        unsigned char* o = bits + y * stride;
        // The cells now hold 0 or 32768, and black sets a bit: x = 10 goes to byte 1 with mask
        // 0x20.
        for (int x = 0; x < w; ++x)
            if (cur[x] < kThreshold)
                o[x >> 3] |= uint8_t(0x80 >> (x & 7));
        // The finished row becomes the next one, so its output values must be cleared before
        // errors are added to it.
        std::swap(cur, next);
        std::fill(next, next + w, 0);
    }
    // Comes after the loop, which reads the old pixels and colour count up to the last row.
    replaceColormap(map, 2);
    replacePixels(DIMonochrome, 1, bits, static_cast<uint32_t>(size));
    return DIOk;
}
