// PNG files through libpng, and the file form a name's extension asks for.
#include <strings.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

#include "image/DigitalImage.h"
#include "util/ReplaceFile.h"

namespace {

// libpng's error hook must not return: it jumps back to the write.
void pngError(png_structp png, png_const_charp)
{
    // Lands at the setjmp in pngWrite, which frees the libpng structs and returns DIFailed.
    png_longjmp(png, 1);
}

// Its warnings are about the file's form, not the picture: the write goes on.
void pngWarning(png_structp, png_const_charp) {}

}  // namespace

DIFileFormat DigitalImage::formatForName(const char* path)
{
    // Only the last path component counts, so the dot in "a.png/photo" is not taken for an
    // extension. A null path stays null through these steps and ends as DIFileUnknown.
    const char* base = path ? std::strrchr(path, '/') : nullptr;
    base = base ? base + 1 : path;
    const char* dot = base ? std::strrchr(base, '.') : nullptr;
    // A name that merely starts with a dot, such as ".png", has no extension. "photo." gets an
    // empty one, which matches none of the names below.
    if (!dot || dot == base)
        return DIFileUnknown;
    const char* ext = dot + 1;
    if (!strcasecmp(ext, "jpg") || !strcasecmp(ext, "jpeg"))
        return DIFileJPEG;
    if (!strcasecmp(ext, "png"))
        return DIFilePNG;
    if (!strcasecmp(ext, "ps") || !strcasecmp(ext, "eps"))
        return DIFilePostScript;
    if (!strcasecmp(ext, "ras") || !strcasecmp(ext, "rs") || !strcasecmp(ext, "im1") ||
        !strcasecmp(ext, "im8") || !strcasecmp(ext, "im24") || !strcasecmp(ext, "sun"))
        return DIFileRaster;
    return DIFileUnknown;
}

int DigitalImage::writePNG(const char* path)
{
    // Unpacks the object itself, before the target is opened; the picture stays uncompressed even
    // if the write fails later.
    if (_compression != DICompressNone) {
        int st = uncompress();
        if (st != DIOk)
            return st;
    }
    if (_type == DINone || !pixelsPresent())
        return DIFailed;
    if ((_type == DIMonochrome || _type == DIColormap) && (!_colormap || _numColors == 0))
        return DIFailed;
    util::ReplaceFile file;
    FILE* f = createStream(file, path);
    if (!f)
        return DIOpenFailed;
    return finishStream(file, f, pngWrite(f));
}

int DigitalImage::finishStream(util::ReplaceFile& file, FILE* f, int st)
{
    // A stream error overrides st. libpng reports a refused write through pngError, which pngWrite
    // turns into DIFailed; here it becomes DIWriteFailed with errno as the reason.
    if (std::ferror(f)) {
        file.fail(errno);
        st = DIWriteFailed;
    }
    if (st == DIOk && !file.commit())
        st = DIWriteFailed;
    if (st == DIWriteFailed)
        _writeError = file.error();
    return st;
}

int DigitalImage::pngWrite(FILE* f)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png)
        return DINoMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return DINoMemory;
    }
    // Everything the jump may come back to lives outside this frame's
    // registers: the rows and the palette are built before the jump point.
    std::vector<png_color> palette;
    bool mapped = _type == DIMonochrome || _type == DIColormap;
    if (mapped) {
        // A PNG palette holds at most 256 entries.
        unsigned n = _numColors > 256 ? 256 : _numColors;
        // One-bit rows index their two colours directly.
        if (_type == DIMonochrome)
            n = 2;
        for (unsigned i = 0; i < n; ++i) {
            const DIColor& c = mapColor(i);
            palette.push_back({c.red, c.green, c.blue});
        }
    }
    uint64_t rowBytes = rowLength();
    // BGR rows need three bytes a pixel for reordering and colormap rows one for clamped indices;
    // RGB and one-bit rows are written straight from _data.
    std::vector<unsigned char> scratch(_type == DIBGR        ? size_t(_width) * 3
                                       : _type == DIColormap ? size_t(_width)
                                                             : 0);
    // Both vectors are complete by now, so a jump back here passes over no constructor, and the
    // return below releases them in the normal way.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return DIFailed;
    }
    png_init_io(png, f);
    int colorType = mapped ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB;
    // One-bit rows go out as stored, eight pixels a byte with the leftmost in the top bit, which
    // is PNG's own order.
    int bitDepth = _type == DIMonochrome ? 1 : 8;
    png_set_IHDR(png, info, _width, _height, bitDepth, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (mapped)
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    png_write_info(png, info);
    for (uint32_t y = 0; y < _height; ++y) {
        unsigned char* row = _data + uint64_t(y) * rowBytes;
        if (_type == DIBGR) {
            for (uint32_t x = 0; x < _width; ++x) {
                scratch[x * 3] = row[x * 3 + 2];
                scratch[x * 3 + 1] = row[x * 3 + 1];
                scratch[x * 3 + 2] = row[x * 3];
            }
            row = scratch.data();
        } else if (_type == DIColormap) {
            // Stray indices take the map's last colour, as mapColor has it.
            for (uint32_t x = 0; x < _width; ++x)
                scratch[x] = row[x] < palette.size()
                                 ? row[x]
                                 : static_cast<unsigned char>(palette.size() - 1);
            // With 16 palette entries a stored index of 200 goes out as 15; the picture's own row
            // keeps its value.
            row = scratch.data();
        }
        png_write_row(png, row);
    }
    // Completes the PNG data, but bytes may still wait in the stream's buffer, so DIOk from here
    // is not final until finishStream has checked the stream and committed.
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return DIOk;
}
