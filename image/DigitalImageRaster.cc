// Rasterfiles, standard and run-length, and the run-length coder that the
// in-memory compression shares with them.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/DIAssert.h"
#include "image/DigitalImage.h"
#include "image/FileIO.h"
#include "util/ReplaceFile.h"

struct rasterfile {
    uint32_t ras_magic;
    uint32_t ras_width;
    uint32_t ras_height;
    uint32_t ras_depth;
    uint32_t ras_length;
    uint32_t ras_type;
    uint32_t ras_maptype;
    uint32_t ras_maplength;
};

namespace {

const uint32_t kRasMagic = 0x59a66a95;
const uint32_t kTypeOld = 0, kTypeStandard = 1, kTypeByteEncoded = 2, kTypeRGB = 3;
const uint32_t kMapNone = 0, kMapEqualRGB = 1, kMapRaw = 2;
const unsigned char kEsc = 0x80;

bool depthOk(uint32_t d)
{
    return d == 1 || d == 8 || d == 24;
}

// Rows of the standard types are padded to 16 bits.
uint64_t paddedRow(uint32_t width, uint32_t depth)
{
    return ((uint64_t(width) * depth + 15) / 16) * 2;
}

bool readHeader(FileIO& f, rasterfile& h)
{
    uint32_t w[8];
    if (!f.readFull(w, sizeof w))
        return false;
    for (uint32_t& v : w)
        v = ntohl(v);
    std::memcpy(&h, w, sizeof w);
    return h.ras_magic == kRasMagic;
}

}  // namespace

bool DigitalImage::fileKorvaRaster(const char* path)
{
    FileIO f;
    rasterfile h;
    return f.openRead(path) && readHeader(f, h) && depthOk(h.ras_depth);
}

DIFileFormat DigitalImage::fileFormat(const char* path)
{
    if (fileKorvaRaster(path))
        return DIFileRaster;
    if (fileJPEG(path))
        return DIFileJPEG;
    return DIFileUnknown;
}

int DigitalImage::readImageFile(const char* path)
{
    switch (fileFormat(path)) {
    case DIFileRaster:
        return readKorvaRaster(path);
    case DIFileJPEG:
        return readJPEG(path);
    default:
        return DIUnknownFormat;
    }
}

int DigitalImage::writeImageFile(const char* path, DIFileFormat format)
{
    switch (format) {
    case DIFileRaster:
        return writeKorvaRaster(path);
    case DIFileJPEG:
        return writeJPEG(path);
    default:
        return DIUnknownFormat;
    }
}

int DigitalImage::readKorvaRaster(const char* path)
{
    clear();
    FileIO f;
    if (!f.openRead(path))
        return DIOpenFailed;
    rasterfile h;
    if (!readHeader(f, h))
        return DIUnknownFormat;
    if (!depthOk(h.ras_depth) || h.ras_type > kTypeRGB)
        return DIUnsupported;
    // No picture is empty (the writer refuses them), and a width of 0
    // would let a height in the billions through without a byte of data,
    // for every row loop to walk.
    if (h.ras_width == 0 || h.ras_height == 0)
        return DIUnsupported;
    // Pictures beyond what this class holds are refused before any
    // allocation, whatever the file claims.
    if (product(paddedRow(h.ras_width, h.ras_depth), h.ras_height) > MaxDataSize)
        return DIUnsupported;
    _width = h.ras_width;
    _height = h.ras_height;
    _depth = h.ras_depth;
    _type = h.ras_depth == 1         ? DIMonochrome
            : h.ras_depth == 8       ? DIColormap
            : h.ras_type == kTypeRGB ? DIRGB
                                     : DIBGR;
    uint64_t avail = f.remaining();
    int st = readKorvaRasterColormap(&h, f, avail);
    if (st == DIOk)
        st = readKorvaRasterData(&h, f, avail);
    if (st != DIOk)
        clear();
    return st;
}

int DigitalImage::readKorvaRasterColormap(rasterfile* h, FileIO& f, uint64_t& avail)
{
    if (h->ras_maptype == kMapNone) {
        if (_type == DIMonochrome) {
            if (!(_colormap = newMonoColormap()))
                return DINoMemory;
            _numColors = 2;
        } else if (_type == DIColormap) {
            if (!(_colormap = newGreyColormap()))
                return DINoMemory;
            _numColors = 256;
        }
        return DIOk;
    }
    if (h->ras_maptype != kMapEqualRGB && h->ras_maptype != kMapRaw)
        return DIUnknownFormat;
    // Three planes of equal length, 1 to 256 entries; a one-bit picture
    // needs both of its colours.
    uint32_t count = h->ras_maplength / 3;
    if (h->ras_maplength % 3 != 0 || count == 0 || count > MaxColormapSize)
        return DIFailed;
    if (_type == DIMonochrome && count < 2)
        return DIFailed;
    unsigned char planes[3 * MaxColormapSize];
    if (h->ras_maplength > avail || !f.readFull(planes, h->ras_maplength))
        return DIReadFailed;
    avail -= h->ras_maplength;
    if (_type != DIMonochrome && _type != DIColormap)
        return DIOk;
    _colormap = static_cast<DIColor*>(std::malloc(count * sizeof(DIColor)));
    if (!_colormap)
        return DINoMemory;
    for (uint32_t i = 0; i < count; ++i)
        _colormap[i] = DIColor{planes[i], planes[count + i], planes[2 * count + i]};
    _numColors = count;
    return DIOk;
}

int DigitalImage::readKorvaRasterData(rasterfile* h, FileIO& f, uint64_t avail)
{
    if (h->ras_type == kTypeByteEncoded)
        return readKorvaRasterRLEData(h, f, avail);
    uint64_t padded = paddedRow(_width, _depth);
    uint64_t row = rowLength();
    uint64_t total = padded * _height;
    if (total > avail)
        return DIReadFailed;
    _data = static_cast<unsigned char*>(std::malloc(total ? total : 1));
    if (!_data)
        return DINoMemory;
    if (!f.readFull(_data, total))
        return DIReadFailed;
    // Drop the row padding in place: each row moves towards the start.
    if (padded != row)
        for (uint64_t y = 1; y < _height; ++y)
            std::memmove(_data + y * row, _data + y * padded, row);
    _dataSize = static_cast<uint32_t>(row * _height);
    return DIOk;
}

int DigitalImage::readKorvaRasterRLEData(rasterfile* h, FileIO& f, uint64_t avail)
{
    uint64_t len = h->ras_length;
    uint64_t evenRow = (rowLength() + 1) & ~uint64_t(1);
    uint64_t plain = evenRow * _height;
    // The worst coding doubles every byte (each 0x80 as a pair); a longer
    // stream is not what the header describes.
    if (len > 2 * plain)
        return DIFailed;
    // A triple yields at most 256 bytes, so a short stream cannot hold a
    // large picture; such a file ends before the data it announces.
    if (len > avail || plain > (len / 3 + 1) * 256)
        return DIReadFailed;
    _data = static_cast<unsigned char*>(std::malloc(len ? len : 1));
    if (!_data)
        return DINoMemory;
    if (!f.readFull(_data, len))
        return DIReadFailed;
    _dataSize = static_cast<uint32_t>(len);
    _compression = DICompressRLE;
    return DIOk;
}

int DigitalImage::writeKorvaRaster(const char* path)
{
    // Nothing that cannot be written gets a file: an empty picture, or one
    // whose pixels or map are missing.
    if (_type < DIMonochrome || _type > DIBGR)
        return DIFailed;
    // A run-length stream is stored as it is only for the one-bit and
    // colormap types; the type of a stored stream says nothing of the
    // order of true-colour pixels.
    if ((_type == DIRGB || _type == DIBGR) && _compression != DICompressNone) {
        int st = uncompress();
        if (st != DIOk)
            return st;
    }
    if (_compression == DICompressNone && !pixelsPresent())
        return DIFailed;
    if ((_type == DIMonochrome || _type == DIColormap) && (!_colormap || _numColors == 0))
        return DIFailed;
    if (_type == DIMonochrome && _numColors < 2)
        return DIFailed;
    _writeError = 0;
    util::ReplaceFile f;
    if (!f.open(path)) {
        _writeError = f.error();
        return DIOpenFailed;
    }
    if (compress(DICompressRLE) != DIOk && _compression != DICompressNone)
        return DIFailed;
    bool rle = _compression == DICompressRLE;
    uint64_t row = rowLength();
    uint64_t padded = paddedRow(_width, _depth);
    uint32_t header[8] = {kRasMagic, _width, _height, _depth, 0, 0, kMapNone, 0};
    // length is the data as stored, row padding included.
    header[4] = rle ? _dataSize : static_cast<uint32_t>(padded * _height);
    header[5] = rle ? kTypeByteEncoded : _type == DIRGB ? kTypeRGB : kTypeStandard;
    // A one-bit picture whose colours are not white for 0 and black for 1
    // keeps them in a map; without one, readers take 1 for black.
    bool map = _type == DIColormap ||
               (_type == DIMonochrome &&
                !(_numColors == 2 && _colormap[0].red == 255 && _colormap[0].green == 255 &&
                  _colormap[0].blue == 255 && _colormap[1].red == 0 && _colormap[1].green == 0 &&
                  _colormap[1].blue == 0));
    if (map) {
        header[6] = kMapEqualRGB;
        header[7] = _numColors * 3;
    }
    std::vector<unsigned char> head(32 + (map ? 3 * _numColors : 0));
    for (int i = 0; i < 8; ++i) {
        uint32_t be = htonl(header[i]);
        std::memcpy(&head[4 * i], &be, 4);
    }
    for (uint32_t i = 0; map && i < _numColors; ++i) {
        head[32 + i] = _colormap[i].red;
        head[32 + _numColors + i] = _colormap[i].green;
        head[32 + 2 * _numColors + i] = _colormap[i].blue;
    }
    if (!f.write(head.data(), head.size()))
        return writeFailed(f.error());
    if (rle) {
        if (!f.write(_data, _dataSize))
            return writeFailed(f.error());
    } else {
        std::vector<unsigned char> out(padded * _height);
        for (uint64_t y = 0; y < _height; ++y)
            std::memcpy(&out[y * padded], _data + y * row, row);
        if (!f.write(out.data(), out.size()))
            return writeFailed(f.error());
    }
    if (!f.commit())
        return writeFailed(f.error());
    return DIOk;
}

namespace {

// Output of the run-length coder, refusing to grow to the size of the
// data it replaces.
class RLEOut {
public:
    RLEOut(unsigned char* buf, uint64_t limit) : buf_(buf), limit_(limit) {}
    bool put(const unsigned char* b, int n)
    {
        if (pos_ + n >= limit_)
            return false;
        std::memcpy(buf_ + pos_, b, n);
        pos_ += n;
        return true;
    }
    bool run(unsigned char v, uint32_t n)
    {
        if (v == kEsc) {
            static const unsigned char pair[2] = {kEsc, 0};
            for (uint32_t i = 0; i < n; ++i)
                if (!put(pair, 2))
                    return false;
            return true;
        }
        if (n <= 2) {
            unsigned char lit[2] = {v, v};
            return put(lit, int(n));
        }
        unsigned char triple[3] = {kEsc, static_cast<unsigned char>(n - 1), v};
        return put(triple, 3);
    }
    uint64_t size() const { return pos_; }

private:
    unsigned char* buf_;
    uint64_t limit_;
    uint64_t pos_ = 0;
};

}  // namespace

int DigitalImage::compressRLE()
{
    DI_ASSERT(_compression == DICompressNone);
    if (_type == DIRGB || _type == DIBGR || _type == DINone || !_data || _dataSize == 0)
        return DIFailed;
    if (!pixelsPresent())
        return DIFailed;
    unsigned char* work = static_cast<unsigned char*>(std::malloc(_dataSize));
    if (!work)
        return DINoMemory;
    RLEOut out(work, _dataSize);
    uint64_t row = rowLength();
    bool ok = true;
    unsigned char v = 0;
    uint32_t n = 0;
    for (uint64_t y = 0; ok && y < _height; ++y) {
        const unsigned char* p = _data + y * row;
        for (uint64_t x = 0; ok && x < row; ++x) {
            if (n > 0 && p[x] == v && n < 250) {
                ++n;
                continue;
            }
            if (n > 0)
                ok = out.run(v, n);
            v = p[x];
            n = 1;
        }
        // The pad of an odd row repeats its last byte, so it joins the run.
        if (row & 1)
            ++n;
    }
    if (ok && n > 0)
        ok = out.run(v, n);
    if (!ok) {
        std::free(work);
        return DIFailed;
    }
    // Shrinking may fail; the work buffer then stays as it is, a little
    // too large, rather than losing the picture.
    unsigned char* exact = static_cast<unsigned char*>(std::realloc(work, out.size()));
    std::free(_data);
    _data = exact ? exact : work;
    _dataSize = static_cast<uint32_t>(out.size());
    _compression = DICompressRLE;
    return DIOk;
}

void DigitalImage::uncompressRLELine(const unsigned char*& in, unsigned char* out, int count,
                                     const unsigned char* end)
{
    for (int i = 0; i < count; ++i) {
        if (_rleCount > 0) {
            int n = std::min(_rleCount, count - i);
            std::memset(out + i, _rleValue, n);
            _rleCount -= n;
            i += n - 1;
            continue;
        }
        if (in >= end) {
            out[i] = 0;
            continue;
        }
        unsigned char b = *in++;
        if (b != kEsc) {
            out[i] = b;
            continue;
        }
        if (in >= end) {
            out[i] = 0;
            continue;
        }
        unsigned char n = *in++;
        if (n == 0) {
            out[i] = kEsc;
            continue;
        }
        // A run cut off by the end of the stream decodes as zeros.
        _rleValue = in < end ? *in++ : 0;
        _rleCount = n;
        out[i] = _rleValue;
    }
}

int DigitalImage::uncompressRLE()
{
    DI_ASSERT(_compression == DICompressRLE);
    uint64_t row = rowLength();
    uint64_t size = product(row, _height);
    if (size > MaxDataSize)
        return DINoMemory;
    unsigned char* out = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (!out)
        return DINoMemory;
    _rleCount = 0;
    const unsigned char* in = _data;
    const unsigned char* end = _data ? _data + _dataSize : nullptr;
    unsigned char pad;
    for (uint64_t y = 0; y < _height; ++y) {
        uncompressRLELine(in, out + y * row, static_cast<int>(row), end);
        if (row & 1)
            uncompressRLELine(in, &pad, 1, end);
    }
    std::free(_data);
    _data = out;
    _dataSize = static_cast<uint32_t>(size);
    _compression = DICompressNone;
    return DIOk;
}
