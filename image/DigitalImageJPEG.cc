// JPEG (JFIF) files through the JPEG library's scan-line calls.
#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "image/DigitalImage.h"
#include "image/FileIO.h"
#include "util/ReplaceFile.h"

namespace {

// The library's error hook must not return to it: it jumps back to the
// operation that started the library.
struct JPEGErrorMgr {
    // Must stay the first member: the library hands back a pointer to pub, and jpegError casts it
    // to the whole struct to reach jump.
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// On the library's scale up to 100; 85 scales its standard quantization tables to 30 percent, so
// their largest entry, 121, becomes 36.
const int kQuality = 85;

// A compressed picture expands by a bounded factor; a file announcing far
// more pixels than its bytes could carry is refused before allocating.
const uint64_t kMaxExpansion = 1024;
const uint64_t kExpansionSlack = uint64_t(64) << 20;

}  // namespace

bool DigitalImage::fileJPEG(const char* path)
{
    // Looks for the start-of-image marker FF D8 and the FF that opens the next marker; a file
    // shorter than three bytes fails in readFull and so is no JPEG.
    FileIO f;
    unsigned char magic[3];
    return f.openRead(path) && f.readFull(magic, 3) && magic[0] == 0xFF && magic[1] == 0xD8 &&
           magic[2] == 0xFF;
}

void DigitalImage::jpegError(jpeg_common_struct* cinfo)
{
    // The hook is handed no image, so the running operation is known through the shared _theImage.
    // Clearing it marks that operation as broken off, and the jump makes setjmp in jpegRead or
    // jpegWrite return 1.
    _theImage = nullptr;
    std::longjmp(reinterpret_cast<JPEGErrorMgr*>(cinfo->err)->jump, 1);
}

// Warnings fail the operation as errors do; trace messages are ignored.
void DigitalImage::jpegMessage(jpeg_common_struct* cinfo, int level)
{
    if (level < 0)
        jpegError(cinfo);
}

int DigitalImage::readJPEG(const char* path)
{
    // The hooks share _theImage, so one JPEG operation runs at a time, whichever image it belongs
    // to. A second one is refused before clear(), which keeps the picture held here.
    if (_theImage)
        return DIFailed;
    _theImage = this;
    clear();
    FILE* f = std::fopen(path, "rbe");
    if (!f) {
        _theImage = nullptr;
        return DIOpenFailed;
    }
    struct stat sb;
    // Anything but a regular file counts as 0 bytes, which leaves just the fixed slack as the
    // pixel limit in jpegRead.
    uint64_t fileBytes = fstat(fileno(f), &sb) == 0 && S_ISREG(sb.st_mode) ? sb.st_size : 0;
    int st = jpegRead(f, fileBytes);
    std::fclose(f);
    if (st == DIOk && _theImage == nullptr)
        st = DIFailed;
    // jpegOutputInit may already have set _data and _colormap when a later step fails, so a
    // half-read picture is dropped here.
    if (st != DIOk)
        clear();
    _theImage = nullptr;
    return st;
}

// Only plain data lives in this frame: the error hook jumps out of the
// library into it.
int DigitalImage::jpegRead(FILE* f, uint64_t fileBytes)
{
    jpeg_decompress_struct cinfo;
    JPEGErrorMgr err;
    // Set before the create call, which can itself report an error through cinfo.err.
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegError;
    err.pub.emit_message = jpegMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return DIFailed;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // Grey files stay at one byte a pixel and the others are asked for as RGB, so jpegPutPixelRows
    // has two row forms to handle.
    cinfo.out_color_space = cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    cinfo.quantize_colors = FALSE;
    uint64_t pixels = product(cinfo.image_width, cinfo.image_height);
    // Tested between the header and the start of decompression, when the dimensions are known but
    // the pixel buffer does not exist yet. A file of 1000 bytes may announce up to 1024000 +
    // 67108864 = 68132864 pixels.
    if (pixels > product(fileBytes, kMaxExpansion) + kExpansionSlack) {
        jpeg_destroy_decompress(&cinfo);
        return DIReadFailed;
    }
    jpeg_start_decompress(&cinfo);
    // Needs output_width and output_height, which jpeg_start_decompress has just settled.
    int st = jpegOutputInit(&cinfo);
    if (st != DIOk) {
        jpeg_destroy_decompress(&cinfo);
        return st;
    }
    JSAMPARRAY rows =
        (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                   cinfo.output_width * cinfo.output_components, 1);
    // jpeg_read_scanlines advances output_scanline, and that ends the loop.
    while (cinfo.output_scanline < cinfo.output_height) {
        jpeg_read_scanlines(&cinfo, rows, 1);
        jpegPutPixelRows(rows[0]);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return DIOk;
}

int DigitalImage::jpegOutputInit(jpeg_decompress_struct* cinfo)
{
    _row = 0;
    bool grey = cinfo->out_color_space == JCS_GRAYSCALE;
    uint32_t depth = grey ? 8 : 24;
    // A 640 by 480 picture takes 307200 bytes in grey and 921600 in colour.
    uint64_t size = product(product(cinfo->output_width, cinfo->output_height), depth / 8);
    if (size > MaxDataSize)
        return DIUnsupported;
    // malloc(0) may return null, which would be mistaken for a lack of memory.
    _data = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (!_data)
        return DINoMemory;
    if (grey) {
        if (!(_colormap = newGreyColormap()))
            return DINoMemory;
        _numColors = 256;
    }
    setLayout(grey ? DIColormap : DIBGR, depth, cinfo->output_width, cinfo->output_height,
              static_cast<uint32_t>(size));
    return DIOk;
}

void DigitalImage::jpegPutPixelRows(const unsigned char* row)
{
    // Keeps a surplus row from being written past the end of _data.
    if (_row >= _height)
        return;
    uint64_t n = rowLength();
    unsigned char* out = _data + uint64_t(_row) * n;
    if (_type == DIColormap) {
        std::memcpy(out, row, n);
    } else {
        // The library delivers red first and the picture is stored as DIBGR, so the outer bytes
        // trade places: 10 20 30 becomes 30 20 10.
        for (uint64_t i = 0; i < n; i += 3) {
            out[i] = row[i + 2];
            out[i + 1] = row[i + 1];
            out[i + 2] = row[i];
        }
    }
    ++_row;
}

int DigitalImage::writeJPEG(const char* path)
{
    if (_compression != DICompressNone) {
        int st = uncompress();
        if (st != DIOk)
            return st;
    }
    // Refused before any file exists: the library takes colour pixels only.
    if (_type != DIColormap && _type != DIRGB && _type != DIBGR)
        return DIFailed;
    if (!pixelsPresent() || (_type == DIColormap && (!_colormap || _numColors == 0)))
        return DIFailed;
    if (_theImage)
        return DIFailed;
    util::ReplaceFile file;
    FILE* f = createStream(file, path);
    if (!f)
        return DIOpenFailed;
    _theImage = this;
    int st = jpegWrite(f);
    if (st == DIOk && _theImage == nullptr)
        st = DIFailed;
    _theImage = nullptr;
    // The library gives up on a refused write with a text of its own;
    // the stream still knows the reason.
    if (std::ferror(f)) {
        file.fail(errno);
        st = DIWriteFailed;
    }
    // Reached with DIOk only after the library has finished the whole picture, so a partial one is
    // not committed.
    if (st == DIOk && !file.commit())
        st = DIWriteFailed;
    if (st == DIWriteFailed)
        _writeError = file.error();
    return st;
}

int DigitalImage::jpegWrite(FILE* f)
{
    jpeg_compress_struct cinfo;
    JPEGErrorMgr err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegError;
    err.pub.emit_message = jpegMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return DIFailed;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    // Goes before jpeg_set_defaults, which picks the file's colour space from in_color_space.
    jpegInputInit(&cinfo);
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kQuality, FALSE);
    cinfo.write_JFIF_header = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPARRAY rows = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                 JPOOL_IMAGE, cinfo.image_width * 3, 1);
    while (cinfo.next_scanline < cinfo.image_height) {
        jpegGetInputRow(rows[0]);
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return DIOk;
}

void DigitalImage::jpegInputInit(jpeg_compress_struct* cinfo)
{
    cinfo->image_width = _width;
    cinfo->image_height = _height;
    // Colormap pictures go out as three components too, because jpegGetInputRow replaces each
    // index by its colour.
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    _row = 0;
}

void DigitalImage::jpegGetInputRow(unsigned char* row)
{
    // There is no bounds check here: jpegInputInit starts _row at 0 and the loop in jpegWrite
    // stops after image_height rows.
    const unsigned char* in = _data + uint64_t(_row) * rowLength();
    for (uint32_t x = 0; x < _width; ++x, row += 3) {
        if (_type == DIColormap) {
            const DIColor& c = mapColor(in[x]);
            row[0] = c.red;
            row[1] = c.green;
            row[2] = c.blue;
        } else {
            const unsigned char* p = in + 3 * x;
            bool rgb = _type == DIRGB;
            row[0] = rgb ? p[0] : p[2];
            row[1] = p[1];
            row[2] = rgb ? p[2] : p[0];
        }
    }
    ++_row;
}
