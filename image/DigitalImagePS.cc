// PostScript for printing: a fixed prolog, then the picture as hex rows.
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "image/DIAssert.h"
#include "image/DigitalImage.h"
#include "util/ReplaceFile.h"

namespace {

// Turns the picture into a one-page PostScript program: this prolog, the drawing operators, one
// line of operands that calls an operator, the pixels as hex digits, and the epilog.
// writeImagePSFile puts a replaceable file around writeImagePS, which also works on a stream the
// caller already has open; both end in writePSBody, which checks the picture before the first byte
// goes out. Single writes go unchecked because a stream remembers its error, so one ferror at the
// end covers them. createStream serves the JPEG and PNG writers as well.
const char kProlog[] =
    "%!PS-Adobe-3.0\n"
    "%%EndComments\n"
    "%%BeginProlog\n"
    "%%EndProlog\n"
    "\n"
    "%%BeginSetup\n"
    "\n";

// The operators pop their operands from the right: height, width, then the centre for translate,
// the angle for rotate and the size for scale. The matrix centres the unit square on the origin
// with row 0 on top: y = 0.5 gives -height/2 + height/2 = 0. Where colorimage is missing,
// ImageColor reads three bytes at a time and paints their weighted grey.
const char kOperators[] =
    "/Image1 {\t% dest_width dest_height orientation centerx centery\n"
    "\t\t% src_width src_height => -\n"
    "\t3 dict begin gsave\n"
    "\t0 setgray\n"
    "\t/height exch def\n"
    "\t/width exch def\n"
    "\t/scanline 1 string def\n"
    "\ttranslate rotate scale\n"
    "\twidth height true\n"
    "\t[width 0 0 height neg width 2 div height 2 div]\n"
    "\t{ currentfile scanline readhexstring pop}\n"
    "\timagemask\n"
    "} bind def\n"
    "\n"
    "/ImageColor {\t% dest_width dest_height orientation centerx centery\n"
    "\t\t% src_width src_height => -\n"
    "\t5 dict begin gsave\n"
    "\t/height exch def\n"
    "\t/width exch def\n"
    "\ttranslate rotate scale\n"
    "\twidth height 8\n"
    "\t[width 0 0 height neg width 2 div height 2 div]\n"
    "\t/colorimage where {\n"
    "\t\tpop\n"
    "\t\t/scanline width 3 mul string def\n"
    "\t\t{ currentfile scanline readhexstring pop}\n"
    "\t\tfalse 3 colorimage\n"
    "\t} { %else\n"
    "\t\t/intensity 1 string def\n"
    "\t\t/rgb 3 string def\n"
    "\t\t{ currentfile rgb readhexstring pop pop\n"
    "\t\t  intensity 0\n"
    "\t\t  rgb 0 get .3 mul\t% Red\n"
    "\t\t  rgb 1 get .59 mul\t% Green\n"
    "\t\t  rgb 2 get .11 mul\t% Blue\n"
    "\t\t  add add cvi\t% I = .3*R + .59*G + .11*B\n"
    "\t\t  put intensity\n"
    "\t\t} image\n"
    "\t} ifelse\n"
    "\t% The image should follow this command,\n"
    "\t% then followed by the ImageEnd command. \n"
    "} bind def\n"
    "\n"
    "/ImageEnd {\t% - => -\n"
    "\tgrestore\n"
    "\tend\t% dict\n"
    "} bind def\n"
    "\n"
    "%%EndSetup\n"
    "\n"
    "%%Page: image 1\n"
    "\n";

const char kHex[] = "0123456789abcdef";

// Numbers in the file are PostScript's, whatever locale the toolkit set:
// the C locale for this thread while the file is written.
class CLocale {
public:
    // If newlocale fails, c_ is null and the thread keeps its locale; the destructor then has
    // nothing to undo.
    CLocale() : c_(newlocale(LC_ALL_MASK, "C", nullptr)), old_(c_ ? uselocale(c_) : nullptr) {}
    ~CLocale()
    {
        // The old locale goes back first, since a locale must not be freed while the thread still
        // uses it.
        if (c_) {
            uselocale(old_);
            freelocale(c_);
        }
    }
    // A copy would restore and free the same locale a second time.
    CLocale(const CLocale&) = delete;
    CLocale& operator=(const CLocale&) = delete;

private:
    // Declared before old_, whose initializer reads c_.
    locale_t c_;
    locale_t old_;
};

// Writes the high digit first, so 0x3A becomes "3a", and returns the place after it so that calls
// can be chained. No terminator is added.
inline char* hexByte(char* p, unsigned char b)
{
    p[0] = kHex[b >> 4];
    p[1] = kHex[b & 15];
    return p + 2;
}

}  // namespace

FILE* DigitalImage::createStream(util::ReplaceFile& file, const char* path)
{
    FILE* f = file.open(path) ? file.stream() : nullptr;
    // Cleared on success, so an error left by an earlier write is not reported for this one.
    _writeError = f ? 0 : file.error();
    return f;
}

int DigitalImage::writeImagePSFile(const char* path, float centerX, float centerY, float destWidth,
                                   float destHeight, float orientation)
{
    if (_compression != DICompressNone) {
        int st = uncompress();
        if (st != DIOk)
            return st;
    }
    if (_type == DINone)
        return DIFailed;
    util::ReplaceFile file;
    FILE* f = createStream(file, path);
    if (!f)
        return DIOpenFailed;
    int st = writeImagePS(f, centerX, centerY, destWidth, destHeight, orientation);
    if (st == DIWriteFailed)
        file.fail(errno);
    // Buffered writes fail late: only the close tells whether all arrived.
    if (st == DIOk && !file.commit())
        st = DIWriteFailed;
    if (st == DIWriteFailed)
        _writeError = file.error();
    return st;
}

int DigitalImage::writeImagePS(FILE* f, float centerX, float centerY, float destWidth,
                               float destHeight, float orientation)
{
    // Repeated from writeImagePSFile because this method can be called on its own; after that
    // caller's check it finds nothing left to do.
    if (_compression != DICompressNone) {
        int st = uncompress();
        if (st != DIOk)
            return st;
    }
    if (_type == DINone)
        return DIFailed;
    int st = writePSBody(f, centerX, centerY, destWidth, destHeight, orientation);
    // The flush brings out errors of buffered data while the stream is still open. An earlier
    // failure in st is kept, and closing is left to whoever opened the stream.
    if ((std::fflush(f) != 0 || std::ferror(f)) && st == DIOk)
        st = DIWriteFailed;
    return st;
}

int DigitalImage::writePSBody(FILE* f, float centerX, float centerY, float destWidth,
                              float destHeight, float orientation)
{
    bool colour = _type == DIColormap || _type == DIRGB || _type == DIBGR;
    if ((_type != DIMonochrome && !colour) || !pixelsPresent())
        return DIFailed;
    if (_type == DIColormap && (!_colormap || _numColors == 0))
        return DIFailed;
    // writePSMonoImage compares entries 0 and 1 of the map, so both must exist.
    if (_type == DIMonochrome && (!_colormap || _numColors < 2))
        return DIFailed;
    // Holds until the return. Under a locale with a decimal comma, %.2f would print 12,50, which
    // PostScript does not read as a number.
    CLocale c;
    writePSProlog(f);
    writePSImageOperators(f);
    if (_type == DIMonochrome)
        writePSMonoImage(f, centerX, centerY, destWidth, destHeight, orientation);
    else
        writePSColorImage(f, centerX, centerY, destWidth, destHeight, orientation);
    writePSEpilog(f);
    return std::ferror(f) ? DIWriteFailed : DIOk;
}

void DigitalImage::writePSProlog(FILE* f)
{
    std::fputs(kProlog, f);
}

void DigitalImage::writePSImageOperators(FILE* f)
{
    std::fputs(kOperators, f);
}

void DigitalImage::writePSInvocation(FILE* f, float centerX, float centerY, float destWidth,
                                     float destHeight, float orientation, const char* op)
{
    // The order must match what the operators pop. A 640 by 480 picture at 300 by 200, turned by
    // 90 around 306, 396, gives "300.00 200.00 90.00 306.00 396.00 640 480 ImageColor".
    std::fprintf(f, "%.2f %.2f %.2f %.2f %.2f %d %d %s\n", destWidth, destHeight, orientation,
                 centerX, centerY, int(_width), int(_height), op);
}

void DigitalImage::writePSMonoImage(FILE* f, float centerX, float centerY, float destWidth,
                                    float destHeight, float orientation)
{
    writePSInvocation(f, centerX, centerY, destWidth, destHeight, orientation, "Image1");
    // The mask paints 1 bits black: when 1 is the lighter of the two
    // colours the bits go out inverted.
    auto lum = [](const DIColor& c) { return 30 * c.red + 59 * c.green + 11 * c.blue; };
    // With white at 0 and black at 1 the test is 0 > 25500, so the bits go out as they are; with
    // the colours the other way round each byte is inverted.
    unsigned char flip = lum(_colormap[1]) > lum(_colormap[0]) ? 0xFF : 0;
    uint64_t row = rowLength();
    // Two digits a byte and the leading newline: a row of 80 bytes needs 161 characters.
    std::vector<char> line(2 * row + 1);
    for (uint32_t y = 0; y < _height; ++y) {
        // Line breaks may fall anywhere in the data, because readhexstring skips characters that
        // are not hex digits.
        char* p = line.data();
        *p++ = '\n';
        const unsigned char* in = _data + y * row;
        for (uint64_t x = 0; x < row; ++x)
            p = hexByte(p, in[x] ^ flip);
        std::fwrite(line.data(), 1, p - line.data(), f);
    }
    std::fputc('\n', f);
}

void DigitalImage::writePSColorImage(FILE* f, float centerX, float centerY, float destWidth,
                                     float destHeight, float orientation)
{
    DI_ASSERT((_type == DIColormap) || (_type == DIRGB) || (_type == DIBGR));
    writePSInvocation(f, centerX, centerY, destWidth, destHeight, orientation, "ImageColor");
    uint64_t row = rowLength();
    // Six digits a pixel and a newline before every twelfth.
    std::vector<char> line(7 * uint64_t(_width) + 2);
    for (uint32_t y = 0; y < _height; ++y) {
        char* p = line.data();
        *p++ = '\n';
        const unsigned char* in = _data + y * row;
        for (uint32_t x = 0; x < _width; ++x) {
            if (x > 0 && x % 12 == 0)
                *p++ = '\n';
            unsigned char r, g, b;
            if (_type == DIColormap) {
                const DIColor& c = mapColor(in[x]);
                r = c.red, g = c.green, b = c.blue;
            } else if (_type == DIRGB) {
                r = in[3 * x], g = in[3 * x + 1], b = in[3 * x + 2];
            } else {
                r = in[3 * x + 2], g = in[3 * x + 1], b = in[3 * x];
            }
            p = hexByte(hexByte(hexByte(p, r), g), b);
        }
        std::fwrite(line.data(), 1, p - line.data(), f);
    }
    // ImageEnd undoes the gsave and the dictionary that ImageColor opened before it read the
    // pixels.
    std::fputs("\nImageEnd\n", f);
}

void DigitalImage::writePSEpilog(FILE* f)
{
    std::fputs("\nshowpage\n\n%%Trailer\n%%EOF\n", f);
}
