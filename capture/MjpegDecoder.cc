#include "capture/MjpegDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

namespace {

struct ErrorJump {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool cut_short;
};

// A damaged frame from the camera is dropped, never the end of the
// program: the library's error exit must not return.
[[noreturn]] void error_exit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1);
}

void no_output(j_common_ptr) {}

// The library fills a picture cut short with grey and calls it a
// warning; for a camera frame that is a damaged picture.
void note_warning(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<ErrorJump*>(cinfo->err)->cut_short = true;
}

}  // namespace

int MjpegDecoder::decode(const unsigned char* data, size_t length, int width, int height,
                         unsigned char* yuv)
{
    if (!data || length < 4 || width <= 0 || height <= 0)
        return -1;
    jpeg_decompress_struct cinfo;
    ErrorJump err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = error_exit;
    err.mgr.output_message = no_output;
    err.mgr.emit_message = note_warning;
    err.cut_short = false;
    jpeg_create_decompress(&cinfo);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(length));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    cinfo.out_color_space = cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_YCbCr;
    jpeg_start_decompress(&cinfo);
    const int comps = cinfo.output_components;
    if (static_cast<int>(cinfo.output_width) < width ||
        static_cast<int>(cinfo.output_height) < height) {
        jpeg_abort_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    row_.resize(static_cast<size_t>(cinfo.output_width) * comps);
    while (static_cast<int>(cinfo.output_scanline) < height) {
        int y = static_cast<int>(cinfo.output_scanline);
        JSAMPROW rows[1] = {row_.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        unsigned char* out = yuv + static_cast<size_t>(y) * width * 3;
        if (comps == 3) {
            std::memcpy(out, row_.data(), static_cast<size_t>(width) * 3);
        } else {
            for (int x = 0; x < width; x++) {
                out[x * 3] = row_[x];
                out[x * 3 + 1] = out[x * 3 + 2] = 128;
            }
        }
    }
    // The rest of a larger picture is not needed.
    jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return err.cut_short ? -1 : 0;
}
