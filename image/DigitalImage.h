#ifndef IMAGE_DIGITALIMAGE_H
#define IMAGE_DIGITALIMAGE_H

#include <cstdint>
#include <cstdio>

struct rasterfile;
class FileIO;
struct jpeg_decompress_struct;
struct jpeg_compress_struct;
struct jpeg_common_struct;
namespace util {
class ReplaceFile;
}

enum DIType : int32_t {
    DINone = 0,
    DIMonochrome = 1,
    DIColormap = 2,
    DIRGB = 3,
    DIBGR = 4,
};

enum DICompression : int32_t {
    DICompressNone = 0,
    DICompressRLE = 1,
};

enum DIFileFormat : int32_t {
    DIFileUnknown = 0,
    DIFileRaster = 1,
    DIFileJPEG = 2,
};

enum DIStatus : int {
    DIOk = 0,
    DIFailed = 1,
    DIUnknownFormat = 2,
    DIUnsupported = 3,
    DIOpenFailed = 4,
    DIReadFailed = 5,
    DIWriteFailed = 6,
    DINoMemory = 7,
    DIAborted = 9,
};

struct DIColor {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};
static_assert(sizeof(DIColor) == 3, "a colormap is a block of 3n bytes");

const unsigned int MaxColormapSize = 256;

// The in-memory still picture. Buffers come from malloc and go back with
// free, so the XDR layer may allocate them while decoding.
class DigitalImage {
public:
    // Largest pixel buffer this class will hold. Sizes from files and the
    // wire are checked against it in 64 bits before anything is allocated.
    static const uint64_t MaxDataSize = uint64_t(1) << 28;

    DigitalImage();
    virtual ~DigitalImage();
    DigitalImage(const DigitalImage&) = delete;
    DigitalImage& operator=(const DigitalImage&) = delete;

    virtual void clear();
    virtual int abort();

    int copy(DigitalImage* image);
    int copyYUV(const unsigned char* data, double gamma, int width, int height);
    void setData(const unsigned char* bytes, int offset, int length);

    int convertTo(DIType newType);
    int compress(DICompression c);
    int uncompress();
    int convertToMonochrome();
    int convertToColormap(unsigned int numColors);
    int convertToTrueColor(DIType newType);
    int monochromeToColormap();
    int monochromeToTrueColor(DIType newType);
    int colormapToTrueColor(DIType newType);
    void swapRandB();

    int quantize(unsigned int numColors);
    int dither();

    // File forms.
    static DIFileFormat fileFormat(const char* path);
    static bool fileKorvaRaster(const char* path);
    static bool fileJPEG(const char* path);
    int readImageFile(const char* path);
    int writeImageFile(const char* path, DIFileFormat format);
    int readKorvaRaster(const char* path);
    int writeKorvaRaster(const char* path);
    int compressRLE();
    int uncompressRLE();
    void uncompressRLELine(const unsigned char*& in, unsigned char* out, int count,
                           const unsigned char* end);
    int readJPEG(const char* path);
    int writeJPEG(const char* path);
    int writeImagePSFile(const char* path, float centerX, float centerY, float destWidth,
                         float destHeight, float orientation);
    // The same onto an open stream (flushed, not closed), for files that
    // must be written through a descriptor already made.
    int writeImagePS(FILE* f, float centerX, float centerY, float destWidth, float destHeight,
                     float orientation);
    // The file writers replace their target only once the whole picture
    // is on the disk; a failure leaves any old file as it was. This is the
    // system's error number of the last such failure to open or write (a
    // full disk's ENOSPC), for telling the user; 0 after a success.
    int writeError() const { return _writeError; }

    // a × b, or the largest value when the product does not fit: a size
    // above MaxDataSize in either case.
    static uint64_t product(uint64_t a, uint64_t b)
    {
        uint64_t r;
        return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
    }
    // Bytes of one unpadded row for a depth and width.
    static uint64_t rowLength(unsigned int depth, unsigned int width);
    uint64_t rowLength() const { return rowLength(_depth, _width); }
    // Sets the fields that describe the pixels in _data.
    void setLayout(DIType type, uint32_t depth, uint32_t width, uint32_t height, uint32_t dataSize)
    {
        _type = type;
        _depth = depth;
        _width = width;
        _height = height;
        _dataSize = dataSize;
    }
    // New maps for _colormap: white then black for one-bit pictures, or
    // the 256-entry grey ramp. Null when the allocation fails.
    static DIColor* newMonoColormap();
    static DIColor* newGreyColormap();
    // The uncompressed rows are all there, so loops over them need no
    // further checks.
    bool pixelsPresent() const;
    // The colour of a colormap index, clamped to the map so that stray
    // indices never read past it. The map must not be empty.
    const DIColor& mapColor(unsigned int index) const
    {
        return _colormap[index < _numColors ? index : _numColors - 1];
    }

    DIType _type;
    DICompression _compression;
    uint32_t _width;
    uint32_t _height;
    uint32_t _depth;
    uint32_t _numColors;
    DIColor* _colormap;
    uint32_t _dataSize;
    unsigned char* _data;
    uint8_t _rleValue;
    int32_t _rleCount;
    uint32_t _row;

    // The image a JPEG operation is working on; null when none is.
    static DigitalImage* _theImage;

private:
    int _writeError = 0;
    // The stream of a new file for path, or null with _writeError set.
    FILE* createStream(util::ReplaceFile& file, const char* path);
    int writeFailed(int err)
    {
        _writeError = err;
        return DIWriteFailed;
    }

    // avail: bytes of the file not read yet, checked before allocating.
    int readKorvaRasterColormap(rasterfile* header, FileIO& f, uint64_t& avail);
    int readKorvaRasterData(rasterfile* header, FileIO& f, uint64_t avail);
    int readKorvaRasterRLEData(rasterfile* header, FileIO& f, uint64_t avail);
    int jpegRead(FILE* f, uint64_t fileBytes);
    int jpegWrite(FILE* f);
    static void jpegError(jpeg_common_struct* cinfo);
    static void jpegMessage(jpeg_common_struct* cinfo, int level);
    int jpegOutputInit(jpeg_decompress_struct* cinfo);
    void jpegPutPixelRows(const unsigned char* row);
    void jpegInputInit(jpeg_compress_struct* cinfo);
    void jpegGetInputRow(unsigned char* row);
    int writePSBody(FILE* f, float centerX, float centerY, float destWidth, float destHeight,
                    float orientation);
    void writePSProlog(FILE* f);
    void writePSImageOperators(FILE* f);
    void writePSMonoImage(FILE* f, float centerX, float centerY, float destWidth, float destHeight,
                          float orientation);
    void writePSColorImage(FILE* f, float centerX, float centerY, float destWidth, float destHeight,
                           float orientation);
    void writePSEpilog(FILE* f);
    void writePSInvocation(FILE* f, float centerX, float centerY, float destWidth, float destHeight,
                           float orientation, const char* op);
    void replacePixels(DIType type, uint32_t depth, unsigned char* data, uint32_t dataSize);
    void replaceColormap(DIColor* map, uint32_t numColors);
};

int DIyuv2r(int y, int u, int v);
int DIyuv2g(int y, int u, int v);
int DIyuv2b(int y, int u, int v);

#endif
