/*
 * Builds small pictures by setting a DigitalImage's fields, and reads back what tests or outside
 * tools produce. Each builder clears the image, then sets type, depth and size and asks a callback
 * for the pixels, row by row. For checking, shell runs a tool, parsePnm turns its output into RGB
 * triples, and rgbPixels gives the same layout for an image, so the two vectors compare directly.
 */
#include "image/tests/ImageFixtures.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/harness/Process.h"

namespace fixtures {

// The extra byte in both allocations keeps their size above zero when the map or the picture is
// empty. Indices are not checked against the map, only cut to eight bits, so a test can plant
// index 200 in a two-colour picture.
void colormapImage(DigitalImage& im, int w, int h, const std::vector<DIColor>& map,
                   const std::function<int(int, int)>& index)
{
    im.clear();
    im._type = DIColormap;
    im._depth = 8;
    im._width = w;
    im._height = h;
    im._numColors = static_cast<uint32_t>(map.size());
    im._colormap = static_cast<DIColor*>(malloc(map.size() * sizeof(DIColor) + 1));
    memcpy(im._colormap, map.data(), map.size() * sizeof(DIColor));
    im._dataSize = w * h;
    im._data = static_cast<unsigned char*>(malloc(im._dataSize + 1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            im._data[y * w + x] = static_cast<unsigned char>(index(x, y));
}

// Rows are padded to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes, and pixel 9 is bit 0x80
// >> 1 = 0x40 of the second. calloc supplies the white pixels and the zero padding, so the loop
// sets black bits only.
void monoImage(DigitalImage& im, int w, int h, const std::function<bool(int, int)>& black)
{
    im.clear();
    im._type = DIMonochrome;
    im._depth = 1;
    im._width = w;
    im._height = h;
    im._numColors = 2;
    im._colormap = static_cast<DIColor*>(malloc(2 * sizeof(DIColor)));
    im._colormap[0] = DIColor{255, 255, 255};
    im._colormap[1] = DIColor{0, 0, 0};
    int stride = (w + 7) / 8;
    im._dataSize = stride * h;
    im._data = static_cast<unsigned char*>(calloc(im._dataSize + 1, 1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (black(x, y))
                im._data[y * stride + x / 8] |= 0x80 >> (x % 8);
}

void trueColorImage(DigitalImage& im, DIType type, int w, int h,
                    const std::function<void(int, int, unsigned char*)>& rgb)
{
    im.clear();
    im._type = type;
    im._depth = 24;
    im._width = w;
    im._height = h;
    im._dataSize = w * h * 3;
    im._data = static_cast<unsigned char*>(malloc(im._dataSize + 1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char c[3];
            rgb(x, y, c);
            unsigned char* p = im._data + 3 * (y * w + x);
            p[0] = type == DIRGB ? c[0] : c[2];
            p[1] = c[1];
            p[2] = type == DIRGB ? c[2] : c[0];
        }
}

std::vector<unsigned char> bytes(const DigitalImage& im)
{
    return std::vector<unsigned char>(im._data, im._data + im._dataSize);
}

// Conversion changes an image in place, hence the copy. A failed conversion gives an empty vector,
// which differs from any real picture's pixels.
std::vector<unsigned char> rgbPixels(const DigitalImage& im)
{
    DigitalImage c;
    c.copy(const_cast<DigitalImage*>(&im));
    if (c.convertTo(DIRGB) != DIOk)
        return {};
    return bytes(c);
}

namespace {

bool token(std::istringstream& in, int& v)
{
    // Comments and white space may alternate before a number. At the end of the text peek gives
    // EOF, which matches neither test, so the loop ends and the read below fails.
    while (true) {
        int ch = in.peek();
        if (ch == '#') {
            std::string skip;
            std::getline(in, skip);
        } else if (isspace(ch)) {
            in.get();
        } else {
            break;
        }
    }
    return static_cast<bool>(in >> v);
}

}  // namespace

bool parsePnm(const std::string& text, Pnm& out)
{
    if (text.size() < 2 || text[0] != 'P')
        return false;
    char kind = text[1];
    std::istringstream in(text.substr(2));
    int maxval = 1;
    if (!token(in, out.width) || !token(in, out.height))
        return false;
    if (kind != '4' && !token(in, maxval))
        return false;
    // One white-space byte separates header from raster. Skipping more would eat pixels, since a
    // first sample of 10 or 32 looks like white space.
    in.get();
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(rest.data());
    size_t n = size_t(out.width) * out.height;
    out.rgb.assign(3 * n, 0);
    if (kind == '4') {
        size_t stride = (out.width + 7) / 8;
        if (rest.size() < stride * out.height)
            return false;
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                bool black = p[y * stride + x / 8] & (0x80 >> (x % 8));
                for (int c = 0; c < 3; ++c)
                    out.rgb[3 * (y * out.width + x) + c] = black ? 0 : 255;
            }
        return true;
    }
    if (maxval != 255)
        return false;
    if (kind == '5') {
        if (rest.size() < n)
            return false;
        for (size_t i = 0; i < n; ++i)
            out.rgb[3 * i] = out.rgb[3 * i + 1] = out.rgb[3 * i + 2] = p[i];
        return true;
    }
    if (kind != '6' || rest.size() < 3 * n)
        return false;
    memcpy(out.rgb.data(), p, 3 * n);
    return true;
}

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<unsigned char> readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)),
                                      std::istreambuf_iterator<char>());
}

std::string shell(const std::string& cmd, int* rc)
{
    harness::Result r = harness::run({"/bin/sh", "-c", cmd}, {}, 30000);
    // -1 marks a shell that did not finish or did not exit by itself, so it cannot pass for exit
    // status 0.
    if (rc)
        *rc = r.finished && r.exited ? r.exit_code : -1;
    return r.out;
}

bool haveTool(const char* name)
{
    int rc;
    shell(std::string("command -v ") + name + " >/dev/null", &rc);
    return rc == 0;
}

TempDir::TempDir()
{
    char tmpl[] = "/tmp/lv-image-XXXXXX";
    dir_ = mkdtemp(tmpl) ? tmpl : "/tmp";
}

TempDir::~TempDir()
{
    // When mkdtemp fails, dir_ is /tmp itself, which must not be deleted.
    if (dir_ != "/tmp")
        shell("rm -rf '" + dir_ + "'");
}

}  // namespace fixtures
