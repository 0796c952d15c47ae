/*
 * Holds one still picture in malloc buffers and converts it in place between one-bit, colormap and
 * 24-bit pixels. convertTo undoes any compression, since the conversions read plain rows, and then
 * picks the conversion for the wanted type. The expanding conversions fill a new buffer first and
 * swap it in through replacePixels, so a failed allocation there leaves the old pixels intact.
 * Sizes are worked out in 64 bits and held to MaxDataSize before they are stored in 32.
 */
#include "image/DigitalImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/DIAssert.h"
#include "image/YUVTable.h"

void diAssertFailed(const char* text, const char* file, int line)
{
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", text, file, line);
    std::abort();
}

DigitalImage* DigitalImage::_theImage = nullptr;

DigitalImage::DigitalImage()
    : _type(DINone),
      _compression(DICompressNone),
      _width(0),
      _height(0),
      _depth(0),
      _numColors(0),
      _colormap(nullptr),
      _dataSize(0),
      _data(nullptr),
      _rleValue(0),
      _rleCount(0),
      _row(0)
{
}

DigitalImage::~DigitalImage()
{
    // The base part only: a derived clear() has already run in its own
    // destructor.
    DigitalImage::clear();
}

void DigitalImage::clear()
{
    std::free(_colormap);
    std::free(_data);
    _colormap = nullptr;
    _data = nullptr;
    _type = DINone;
    _compression = DICompressNone;
    _width = _height = _depth = _numColors = _dataSize = 0;
    _rleCount = 0;
}

int DigitalImage::abort()
{
    clear();
    return DIAborted;
}

// A one-bit row is rounded up to whole bytes: width 9 takes (9 + 7) / 8 = 2. At depth 24 a width
// of 10 takes 30.
uint64_t DigitalImage::rowLength(unsigned int depth, unsigned int width)
{
    if (depth == 1)
        return (uint64_t(width) + 7) / 8;
    return uint64_t(width) * depth / 8;
}

int DigitalImage::copy(DigitalImage* image)
{
    DI_ASSERT(image != NULL);
    // Copying onto itself must stop here, since clear() would free the source.
    if (image == this)
        return DIOk;
    // From here on the old picture is gone: a failed allocation below leaves this image empty, not
    // as it was.
    clear();
    _type = image->_type;
    _compression = image->_compression;
    _width = image->_width;
    _height = image->_height;
    _depth = image->_depth;
    _numColors = image->_numColors;
    if (image->_colormap && _numColors > 0) {
        _colormap = static_cast<DIColor*>(std::malloc(_numColors * sizeof(DIColor)));
        if (!_colormap) {
            clear();
            return DINoMemory;
        }
        std::memcpy(_colormap, image->_colormap, _numColors * sizeof(DIColor));
    }
    _dataSize = image->_dataSize;
    if (image->_data && _dataSize > 0) {
        _data = static_cast<unsigned char*>(std::malloc(_dataSize));
        if (!_data) {
            clear();
            return DINoMemory;
        }
        std::memcpy(_data, image->_data, _dataSize);
    }
    _rleCount = 0;
    return DIOk;
}

int DigitalImage::copyYUV(const unsigned char* data, double gamma, int width, int height)
{
    DI_ASSERT(data != NULL);
    clear();
    // !(gamma > 0) also turns away a NaN, which gamma <= 0 would let through.
    if (width < 0 || height < 0 || !(gamma > 0))
        return DIFailed;
    // Width and height are below 2^31, so the product stays under 3 * 2^62 and fits in 64 bits.
    // The limit check then makes the later cast to uint32_t exact.
    uint64_t size = uint64_t(width) * uint64_t(height) * 3;
    if (size > MaxDataSize)
        return DINoMemory;
    // One table per gamma: the caller passes the same display gamma for
    // every still.
    static std::unique_ptr<YUVTable> table;
    if (!table || table->gamma() != gamma)
        table.reset(new YUVTable(gamma));
    // malloc(0) may return null, which would look like a failed allocation, so an empty picture
    // asks for one byte.
    _data = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (!_data) {
        clear();
        return DINoMemory;
    }
    setLayout(DIRGB, 24, width, height, static_cast<uint32_t>(size));
    for (uint64_t i = 0; i < size; i += 3)
        table->convert(data[i], data[i + 1], data[i + 2], _data + i);
    _rleCount = 0;
    return DIOk;
}

// Copies one piece of the pixels, so a picture can arrive in parts. _dataSize has to be set
// beforehand: it sizes the buffer and bounds the pieces. With 100 bytes, offset 90 and length 10
// is copied, while length 11 is dropped whole.
void DigitalImage::setData(const unsigned char* bytes, int offset, int length)
{
    if (!_data) {
        _data = static_cast<unsigned char*>(std::malloc(_dataSize ? _dataSize : 1));
        if (!_data) {
            clear();
            return;
        }
    }
    if (offset < 0 || length < 0 || uint64_t(offset) + uint64_t(length) > _dataSize)
        return;
    std::memcpy(_data + offset, bytes, length);
}

// Takes ownership of data, which must come from malloc because clear() frees it. The old pixels
// are freed first, so callers have to be done reading them. Width, height and compression stay as
// they are.
void DigitalImage::replacePixels(DIType type, uint32_t depth, unsigned char* data,
                                 uint32_t dataSize)
{
    std::free(_data);
    _data = data;
    _dataSize = dataSize;
    _type = type;
    _depth = depth;
}

void DigitalImage::replaceColormap(DIColor* map, uint32_t numColors)
{
    std::free(_colormap);
    _colormap = map;
    _numColors = numColors;
}

int DigitalImage::convertTo(DIType newType)
{
    if (newType == _type)
        return DIOk;
    bool uncompressed = false;
    if (_compression != DICompressNone) {
        int st = uncompress();
        if (st != DIOk)
            return st;
        uncompressed = true;
    }
    if (_type == DINone)
        return uncompressed ? DIOk : DIFailed;
    switch (newType) {
    case DIMonochrome:
        return convertToMonochrome();
    case DIColormap:
        return convertToColormap(MaxColormapSize);
    case DIRGB:
    case DIBGR:
        return convertToTrueColor(newType);
    default:
        return DIFailed;
    }
}

int DigitalImage::compress(DICompression c)
{
    if (c == _compression)
        return DIOk;
    if (_compression != DICompressNone) {
        int st = uncompress();
        if (st != DIOk)
            return st;
    }
    if (c == DICompressRLE)
        return compressRLE();
    return DIOk;
}

int DigitalImage::uncompress()
{
    if (_compression == DICompressRLE)
        return uncompressRLE();
    return DIOk;
}

int DigitalImage::convertToMonochrome()
{
    return dither();
}

int DigitalImage::convertToColormap(unsigned int numColors)
{
    DI_ASSERT((numColors >= 2) && (numColors <= MaxColormapSize));
    int st;
    // One-bit pixels need just two entries, so numColors plays no part for them.
    if (_type == DIMonochrome)
        st = monochromeToColormap();
    else if (_type == DIColormap || _type == DIRGB || _type == DIBGR)
        st = quantize(numColors);
    else
        return DIFailed;
    if (st == DIOk)
        _type = DIColormap;
    return st;
}

int DigitalImage::convertToTrueColor(DIType newType)
{
    int st = DIOk;
    switch (_type) {
    case DIMonochrome:
        st = monochromeToTrueColor(newType);
        break;
    case DIColormap:
        st = colormapToTrueColor(newType);
        break;
    case DIRGB:
    case DIBGR:
        if (newType != _type)
            swapRandB();
        break;
    default:
        return DIFailed;
    }
    // Set last: the converters check the old _type, and after a failure it still describes the
    // pixels.
    if (st == DIOk)
        _type = newType;
    return st;
}

DIColor* DigitalImage::newMonoColormap()
{
    DIColor* map = static_cast<DIColor*>(std::malloc(2 * sizeof(DIColor)));
    if (map) {
        map[0] = DIColor{255, 255, 255};
        map[1] = DIColor{0, 0, 0};
    }
    return map;
}

DIColor* DigitalImage::newGreyColormap()
{
    DIColor* map = static_cast<DIColor*>(std::malloc(256 * sizeof(DIColor)));
    for (int i = 0; map && i < 256; ++i) {
        uint8_t v = static_cast<uint8_t>(i);
        map[i] = DIColor{v, v, v};
    }
    return map;
}

bool DigitalImage::pixelsPresent() const
{
    if (_compression != DICompressNone)
        return false;
    // product() gives UINT64_MAX when the size overflows, which the 32-bit _dataSize cannot reach,
    // so such dimensions fail here. For a one-bit picture 9 wide and 3 high, need is 2 * 3 = 6.
    uint64_t need = product(rowLength(), _height);
    return _dataSize >= need && (need == 0 || _data != nullptr);
}

int DigitalImage::monochromeToColormap()
{
    DI_ASSERT(_type == DIMonochrome);
    // The bits become the indices 0 and 1, so the map needs two entries; it is kept as it is.
    if (!pixelsPresent() || _numColors < 2 || !_colormap)
        return DIFailed;
    uint64_t size = product(_width, _height);
    if (size > MaxDataSize)
        return DINoMemory;
    unsigned char* out = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (!out)
        return DINoMemory;
    uint64_t stride = rowLength();
    for (uint32_t y = 0; y < _height; ++y) {
        const unsigned char* in = _data + y * stride;
        unsigned char* o = out + uint64_t(y) * _width;
        // The leftmost pixel is the high bit: x = 10 reads byte 1 and shifts it by 7 - 2 = 5.
        // Output rows are _width bytes with no padding.
        for (uint32_t x = 0; x < _width; ++x)
            o[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
    }
    replacePixels(DIColormap, 8, out, static_cast<uint32_t>(size));
    return DIOk;
}

int DigitalImage::monochromeToTrueColor(DIType newType)
{
    DI_ASSERT((newType == DIRGB) || (newType == DIBGR));
    DI_ASSERT(_type == DIMonochrome);
    if (!pixelsPresent() || _numColors < 2 || !_colormap)
        return DIFailed;
    // An overflow in the inner product stays at UINT64_MAX through the outer one, so the limit
    // check catches it.
    uint64_t size = product(product(_width, _height), 3);
    if (size > MaxDataSize)
        return DINoMemory;
    unsigned char* out = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (!out)
        return DINoMemory;
    uint64_t stride = rowLength();
    bool rgb = newType == DIRGB;
    unsigned char* o = out;
    for (uint32_t y = 0; y < _height; ++y) {
        const unsigned char* in = _data + y * stride;
        for (uint32_t x = 0; x < _width; ++x, o += 3) {
            const DIColor& c = _colormap[(in[x >> 3] >> (7 - (x & 7))) & 1];
            o[0] = rgb ? c.red : c.blue;
            o[1] = c.green;
            o[2] = rgb ? c.blue : c.red;
        }
    }
    // The map is dropped after the loop, which still reads it. _type is passed on unchanged;
    // convertToTrueColor sets the new one.
    replaceColormap(nullptr, 0);
    replacePixels(_type, 24, out, static_cast<uint32_t>(size));
    return DIOk;
}

int DigitalImage::colormapToTrueColor(DIType newType)
{
    DI_ASSERT((newType == DIRGB) || (newType == DIBGR));
    DI_ASSERT(_type == DIColormap);
    // mapColor clamps to _numColors - 1, so an empty map has to be refused here. With 16 colours,
    // a stray index of 200 reads entry 15.
    if (!pixelsPresent() || _numColors == 0 || !_colormap)
        return DIFailed;
    uint64_t count = product(_width, _height);
    uint64_t size = product(count, 3);
    if (size > MaxDataSize)
        return DINoMemory;
    unsigned char* out = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (!out)
        return DINoMemory;
    bool rgb = newType == DIRGB;
    for (uint64_t i = 0; i < count; ++i) {
        const DIColor& c = mapColor(_data[i]);
        out[3 * i] = rgb ? c.red : c.blue;
        out[3 * i + 1] = c.green;
        out[3 * i + 2] = rgb ? c.blue : c.red;
    }
    replaceColormap(nullptr, 0);
    replacePixels(_type, 24, out, static_cast<uint32_t>(size));
    return DIOk;
}

void DigitalImage::swapRandB()
{
    DI_ASSERT((_type == DIRGB) || (_type == DIBGR));
    // Held to what _dataSize covers: a 10 by 10 picture with 150 bytes has 50 pixels swapped, not
    // 100. Setting _type is left to the caller.
    uint64_t count = std::min<uint64_t>(uint64_t(_width) * _height, _dataSize / 3);
    if (_compression != DICompressNone || !_data)
        return;
    for (uint64_t i = 0; i < count; ++i)
        std::swap(_data[3 * i], _data[3 * i + 2]);
}
