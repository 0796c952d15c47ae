/*
 * Converts whole images of three-byte Y, U, V pixels into display formats: palette pixels by
 * dithering or grey lookup, luminance bytes, 32-bit words, and single bits by error diffusion. The
 * fills that can mirror read the source front to back and change only the destination column.
 * Output rows follow each other without padding, except that m1 rounds each row up to whole bytes.
 * p8 reads the tables that DitherTables::init_dither fills, so that must have run first.
 */
#include "decode/ImageFill.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "decode/DitherTables.h"
#include "decode/XWindow.h"

namespace {

struct GammaTable {
    int y[256];
    explicit GammaTable(double gamma)
    {
        for (int i = 0; i < 256; i++)
            y[i] = ImageFill::gamma_y(i, gamma);
    }
};

inline int column(int x, int w, int mirror)
{
    return mirror ? w - 1 - x : x;
}

// index counts pixels, not bytes. The word goes out in the host's byte order, and the copy puts no
// alignment demand on out.
inline void put_word(unsigned char* out, int index, uint32_t word)
{
    std::memcpy(out + static_cast<size_t>(index) * 4, &word, 4);
}

}  // namespace

int ImageFill::gamma_y(int y, double gamma)
{
    // Luminance 16 and below maps to 16. With gamma 2, 126 gives 220 * 0.707 + 16, cut to 171; the
    // cap matters for inputs above 236 when gamma is below 1.
    double base = y < 16 ? 0.0 : (y - 16) / 220.0;
    int v = static_cast<int>(220.0 * std::pow(base, 1.0 / gamma) + 16.0);
    return v > 255 ? 255 : v;
}

void ImageFill::p8(unsigned char* out, const unsigned char* yuv, int w, int h, int mirror,
                   const uint32_t* index2pixel)
{
    for (int y = 0; y < h; y++) {
        // The matrix is anchored at the bottom right and runs backwards: with w = 8, x = 0, 1, 2
        // use columns 0, 3, 2. It follows the source column, so a mirrored image has its dither
        // mirrored too.
        const int r = (h - y) & 3;
        unsigned char* row = out + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; x++, yuv += 3) {
            const int c = (w - x) & 3;
            int index = DitherTables::ydithertable[r][c][yuv[0]] +
                        DitherTables::udithertable[r][c][yuv[1]] +
                        DitherTables::vdithertable[r][c][yuv[2]];
            row[column(x, w, mirror)] = static_cast<unsigned char>(index2pixel[index & 255]);
        }
    }
}

void ImageFill::g8(unsigned char* out, const unsigned char* yuv, int w, int h, int mirror,
                   const uint32_t* index2pixel, int gray_shift)
{
    for (int y = 0; y < h; y++) {
        unsigned char* row = out + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; x++, yuv += 3)
            row[column(x, w, mirror)] =
                static_cast<unsigned char>(index2pixel[yuv[0] >> gray_shift]);
    }
}

void ImageFill::s8(unsigned char* out, const unsigned char* yuv, int w, int h, int mirror)
{
    for (int y = 0; y < h; y++) {
        unsigned char* row = out + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; x++, yuv += 3)
            row[column(x, w, mirror)] = yuv[0];
    }
}

void ImageFill::c24(unsigned char* out, const unsigned char* yuv, int w, int h, int mirror,
                    double gamma, int red_byte, int green_byte, int blue_byte)
{
    GammaTable g(gamma);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++, yuv += 3) {
            int yy = g.y[yuv[0]];
            // Byte positions count from the word's low end: red 2, green 1, blue 0 give
            // 0x00RRGGBB. Only the luminance is gamma-corrected.
            uint32_t word = static_cast<uint32_t>(yuv2r(yy, yuv[1], yuv[2])) << (8 * red_byte) |
                            static_cast<uint32_t>(yuv2g(yy, yuv[1], yuv[2])) << (8 * green_byte) |
                            static_cast<uint32_t>(yuv2b(yy, yuv[1])) << (8 * blue_byte);
            put_word(out, y * w + column(x, w, mirror), word);
        }
}

void ImageFill::g24(unsigned char* out, const unsigned char* yuv, int w, int h, int mirror,
                    double gamma)
{
    GammaTable g(gamma);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++, yuv += 3)
            put_word(out, y * w + column(x, w, mirror),
                     static_cast<uint32_t>(g.y[yuv[0]]) * 0x010101u);
}

int ImageFill::m1(unsigned char* out, const unsigned char* yuv, int w, int h, double gamma,
                  int dark_is_one)
{
    if (w < 1 || h < 1)
        return 0;
    // Sixteen signed bits, because diffused error can push a value below 0 or above 255.
    std::vector<int16_t> v;
    try {
        v.resize(static_cast<size_t>(w) * h);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    GammaTable g(gamma);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = static_cast<int16_t>(g.y[yuv[3 * i]]);
    const int rb = (w + 7) / 8;
    // Every pixel starts light and a dark one flips its bit, so one loop serves both polarities.
    // Spare bits at a row's end stay light.
    std::memset(out, dark_is_one ? 0 : 0xff, static_cast<size_t>(rb) * h);
    for (int y = 0; y < h; y++) {
        unsigned char* row = out + static_cast<size_t>(y) * rb;
        int16_t* here = &v[static_cast<size_t>(y) * w];
        for (int x = 0; x < w; x++) {
            int e = here[x];
            if (e < 156)
                row[x >> 3] ^= static_cast<unsigned char>(0x80 >> (x & 7));
            else
                e -= 255;
            // Three eighths go right, three eighths below and a quarter diagonally: a dark pixel
            // of 120 passes on 45, 45 and 30. The last row and column drop their error, which also
            // keeps the writes inside v.
            if (x + 1 < w && y + 1 < h) {
                here[x + 1] = static_cast<int16_t>(here[x + 1] + 3 * e / 8);
                here[x + w] = static_cast<int16_t>(here[x + w] + 3 * e / 8);
                here[x + w + 1] = static_cast<int16_t>(here[x + w + 1] + e / 4);
            }
        }
    }
    return 0;
}
