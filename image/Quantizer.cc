/*
 * Reduces an image to a small palette and one index per pixel. run() counts the pixels per colour
 * cell, splits the occupied part of the colour cube into boxes, averages each box into a palette
 * entry and looks every pixel up again. The steps share static state and depend on their order:
 * colorSpace holds pixel counts until generateColorTable overwrites them with palette indices, so
 * shrinking, splitting and averaging must be over by then.
 */
#include "image/Quantizer.h"

#include <cstdlib>
#include <cstring>

#include "image/DIAssert.h"

bool Quantizer::QuantizeTablesInitialized = false;
uint32_t* Quantizer::colorSpace = nullptr;
uint32_t* Quantizer::diffSquared = nullptr;
QuantizeBox Quantizer::Boxes[MaxColormapSize];
int Quantizer::NumBoxes = 0;

namespace {

const unsigned kCells = 64 * 64 * 64;
const int kNoBox = 256;

// The red, green, blue of pixel i of a colormap or true-colour image.
inline void pixelColor(const DigitalImage& im, uint64_t i, unsigned& r, unsigned& g, unsigned& b)
{
    const unsigned char* d = im._data;
    // Pixels are addressed without row padding. Any type other than DIColormap and DIRGB falls
    // into the BGR branch, which is why the callers assert the type first.
    if (im._type == DIColormap) {
        const DIColor& c = im.mapColor(d[i]);
        r = c.red, g = c.green, b = c.blue;
    } else if (im._type == DIRGB) {
        r = d[3 * i], g = d[3 * i + 1], b = d[3 * i + 2];
    } else {
        r = d[3 * i + 2], g = d[3 * i + 1], b = d[3 * i];
    }
}

// Box bounds per axis, in the order red, green, blue.
struct Range {
    unsigned lo[3], hi[3];
};

// Both bounds are inclusive: a minimum of 10 with extent 5 covers 10 to 15, and extent 0 is still
// one cell wide.
Range rangeOf(const QuantizeBox& bx)
{
    return Range{{bx.minRed, bx.minGreen, bx.minBlue},
                 {unsigned(bx.minRed + bx.extentRed), unsigned(bx.minGreen + bx.extentGreen),
                  unsigned(bx.minBlue + bx.extentBlue)}};
}

}  // namespace

bool Quantizer::initializeTables()
{
    DI_ASSERT(QuantizeTablesInitialized == false);
    colorSpace = static_cast<uint32_t*>(std::malloc(kCells * sizeof(uint32_t)));
    diffSquared = static_cast<uint32_t*>(std::malloc(64 * 64 * sizeof(uint32_t)));
    // Both tables or neither: the flag stays false after a failure, so the next run() tries again
    // without leaking the one that succeeded.
    if (!colorSpace || !diffSquared) {
        std::free(colorSpace);
        std::free(diffSquared);
        colorSpace = diffSquared = nullptr;
        return false;
    }
    // Squared distance between two 6-bit values: entry 10 * 64 + 7 holds 9.
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j)
            diffSquared[i * 64 + j] = uint32_t((i - j) * (i - j));
    QuantizeTablesInitialized = true;
    return true;
}

void Quantizer::calculateHistogram(const DigitalImage& im)
{
    DI_ASSERT(QuantizeTablesInitialized);
    DI_ASSERT((im._type == DIColormap) || (im._type == DIRGB) || (im._type == DIBGR));
    // An earlier run leaves palette indices here, which would otherwise be counted as pixels.
    std::memset(colorSpace, 0, kCells * sizeof(uint32_t));
    uint64_t n = uint64_t(im._width) * im._height;
    for (uint64_t i = 0; i < n; ++i) {
        unsigned r, g, b;
        pixelColor(im, i, r, g, b);
        ++cell(r >> 2, g >> 2, b >> 2);
    }
}

// Tightens the box to the occupied cells inside it and recounts its pixels. Splitting relies on
// this: afterwards the first and last plane along each axis of a non-empty box hold at least one
// pixel.
void Quantizer::shrinkBox(int i)
{
    DI_ASSERT(QuantizeTablesInitialized);
    QuantizeBox& bx = Boxes[i];
    Range rg = rangeOf(bx);
    // Start values outside or at the far end of the range, so the first occupied cell sets both
    // bounds.
    unsigned lo[3] = {64, 64, 64}, hi[3] = {0, 0, 0};
    uint64_t sum = 0;
    for (unsigned r = rg.lo[0]; r <= rg.hi[0]; ++r)
        for (unsigned g = rg.lo[1]; g <= rg.hi[1]; ++g)
            for (unsigned b = rg.lo[2]; b <= rg.hi[2]; ++b) {
                uint32_t c = cell(r, g, b);
                if (!c)
                    continue;
                sum += c;
                unsigned v[3] = {r, g, b};
                for (int a = 0; a < 3; ++a) {
                    if (v[a] < lo[a])
                        lo[a] = v[a];
                    if (v[a] > hi[a])
                        hi[a] = v[a];
                }
            }
    if (sum == 0) {
        bx.extentRed = bx.extentGreen = bx.extentBlue = 0;
    } else {
        bx.minRed = uint8_t(lo[0]), bx.extentRed = uint8_t(hi[0] - lo[0]);
        bx.minGreen = uint8_t(lo[1]), bx.extentGreen = uint8_t(hi[1] - lo[1]);
        bx.minBlue = uint8_t(lo[2]), bx.extentBlue = uint8_t(hi[2] - lo[2]);
    }
    bx.count = uint32_t(sum);
}

// Picks the box with the longest side, whatever its pixel count.
void Quantizer::findLargestBox(int& box, QDirection& dir)
{
    DI_ASSERT(QuantizeTablesInitialized);
    unsigned max = 0;
    box = kNoBox;
    dir = QRed;
    // Ties go to the later box, and within a box red before green before blue.
    for (int i = 0; i < NumBoxes; ++i) {
        const QuantizeBox& bx = Boxes[i];
        // Listed blue first because >= lets a later equal side win, which puts red ahead on a tie.
        const unsigned ext[3] = {bx.extentBlue, bx.extentGreen, bx.extentRed};
        const QDirection axis[3] = {QBlue, QGreen, QRed};
        for (int a = 0; a < 3; ++a)
            if (ext[a] >= max) {
                max = ext[a];
                box = i;
                dir = axis[a];
            }
    }
    // Every box is down to a single cell, so there is nothing left to split.
    if (max == 0)
        box = kNoBox;
}

// Cuts near the median: planes along dir are added up until they hold half the pixels, and that
// plane stays in the old box. Planes 10 to 13 with counts 5, 1, 1, 3 give half = 5, so the old box
// keeps 10 and the new one gets 11 to 13. The box must be shrunk, with an extent of at least 1
// along dir, and Boxes must have a free slot.
void Quantizer::splitAlong(int i, QDirection dir)
{
    QuantizeBox& bx = Boxes[i];
    Range rg = rangeOf(bx);
    // The QDirection values serve as indices into the red, green, blue arrays, so their numbering
    // must match that order.
    int a = dir, o1 = (a + 1) % 3, o2 = (a + 2) % 3;
    uint64_t half = bx.count / 2, sum = 0;
    unsigned s = rg.lo[a];
    for (; s <= rg.hi[a]; ++s) {
        unsigned v[3];
        v[a] = s;
        for (v[o1] = rg.lo[o1]; v[o1] <= rg.hi[o1]; ++v[o1])
            for (v[o2] = rg.lo[o2]; v[o2] <= rg.hi[o2]; ++v[o2])
                sum += cell(v[0], v[1], v[2]);
        if (sum >= half)
            break;
    }
    // Leaves at least the last plane to the new box. Counts 1, 0, 0, 9 reach half only at plane
    // 13, so the cut moves back to 12.
    if (s >= rg.hi[a])
        s = rg.hi[a] - 1;
    QuantizeBox& nb = Boxes[NumBoxes];
    nb = bx;
    uint8_t* nmin[3] = {&nb.minRed, &nb.minGreen, &nb.minBlue};
    uint8_t* next[3] = {&nb.extentRed, &nb.extentGreen, &nb.extentBlue};
    uint8_t* oext[3] = {&bx.extentRed, &bx.extentGreen, &bx.extentBlue};
    *nmin[a] = uint8_t(s + 1);
    *next[a] = uint8_t(rg.hi[a] - s - 1);
    *oext[a] = uint8_t(s - rg.lo[a]);
    int fresh = NumBoxes++;
    // The cut leaves stale counts and perhaps empty margins in both halves; the next search and
    // split need them exact.
    shrinkBox(i);
    shrinkBox(fresh);
}

void Quantizer::splitBox(int box, QDirection dir)
{
    DI_ASSERT(QuantizeTablesInitialized);
    splitAlong(box, dir);
}

void Quantizer::averageColors()
{
    DI_ASSERT(QuantizeTablesInitialized);
    for (int i = 0; i < NumBoxes; ++i) {
        QuantizeBox& bx = Boxes[i];
        Range rg = rangeOf(bx);
        // 64-bit sums: a large picture overflows 32 bits.
        uint64_t sr = 0, sg = 0, sb = 0, n = 0;
        for (unsigned r = rg.lo[0]; r <= rg.hi[0]; ++r)
            for (unsigned g = rg.lo[1]; g <= rg.hi[1]; ++g)
                for (unsigned b = rg.lo[2]; b <= rg.hi[2]; ++b) {
                    uint64_t c = cell(r, g, b);
                    sr += r * c, sg += g * c, sb += b * c, n += c;
                }
        // Pixel-weighted mean, rounded down, still in 6-bit units: 3 pixels at 10 and 1 at 20 give
        // 50 / 4 = 12. An image without pixels gives 0.
        bx.avgRed = n ? uint8_t(sr / n) : 0;
        bx.avgGreen = n ? uint8_t(sg / n) : 0;
        bx.avgBlue = n ? uint8_t(sb / n) : 0;
    }
}

void Quantizer::generateColorTable()
{
    DI_ASSERT(QuantizeTablesInitialized);
    for (unsigned r = 0; r < 64; ++r)
        for (unsigned g = 0; g < 64; ++g)
            for (unsigned b = 0; b < 64; ++b) {
                uint32_t& c = cell(r, g, b);
                // Empty cells can be skipped because no pixel of the counted image looks them up.
                if (!c)
                    continue;
                uint32_t best = UINT32_MAX, index = 0;
                // From the last box down, a box only when strictly nearer:
                // equal distances go to the highest index.
                for (int i = NumBoxes - 1; i >= 0; --i) {
                    const QuantizeBox& bx = Boxes[i];
                    // Distance is to the box averages, so a cell may go to a neighbour of the box
                    // that contains it.
                    uint32_t d = diffSquared[bx.avgRed * 64 + r] +
                                 diffSquared[bx.avgGreen * 64 + g] +
                                 diffSquared[bx.avgBlue * 64 + b];
                    if (d < best)
                        best = d, index = uint32_t(i);
                }
                c = index;
            }
}

void Quantizer::calculateColormap(unsigned int width, unsigned int height, unsigned int numColors)
{
    DI_ASSERT(QuantizeTablesInitialized);
    // Starts from the whole cube; shrinkBox replaces the count with the histogram's own total.
    Boxes[0] = QuantizeBox{0, 0, 0, 63, 63, 63, 0, 0, 0, uint32_t(uint64_t(width) * height)};
    NumBoxes = 1;
    shrinkBox(0);
    // numColors must not exceed MaxColormapSize, the length of Boxes. An image with only five
    // occupied cells stops at five boxes even if 16 are asked for.
    while (unsigned(NumBoxes) < numColors) {
        int box;
        QDirection dir;
        findLargestBox(box, dir);
        if (box == kNoBox)
            break;
        splitBox(box, dir);
    }
    averageColors();
    generateColorTable();
}

void Quantizer::generatePixelData(const DigitalImage& im, unsigned char* out)
{
    DI_ASSERT(QuantizeTablesInitialized);
    DI_ASSERT((im._type == DIColormap) || (im._type == DIRGB) || (im._type == DIBGR));
    uint64_t n = uint64_t(im._width) * im._height;
    for (uint64_t i = 0; i < n; ++i) {
        unsigned r, g, b;
        pixelColor(im, i, r, g, b);
        // Must use the same shift as calculateHistogram, or pixels would land on cells that were
        // given no index.
        out[i] = uint8_t(cell(r >> 2, g >> 2, b >> 2));
    }
}

unsigned int Quantizer::run(const DigitalImage& im, unsigned int numColors, DIColor* map,
                            unsigned char* out)
{
    if (!QuantizeTablesInitialized && !initializeTables())
        return 0;
    calculateHistogram(im);
    calculateColormap(im._width, im._height, numColors);
    // Back from 6 to 8 bits: an average of 12 becomes 48, and the highest, 63, becomes 252.
    // Entries past the returned count are left untouched.
    for (int i = 0; i < NumBoxes; ++i)
        map[i] = DIColor{uint8_t(Boxes[i].avgRed * 4), uint8_t(Boxes[i].avgGreen * 4),
                         uint8_t(Boxes[i].avgBlue * 4)};
    generatePixelData(im, out);
    return unsigned(NumBoxes);
}
