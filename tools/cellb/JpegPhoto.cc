/*
 * Decodes a JPEG file into packed RGB rows with libjpeg. Fatal library errors do not return:
 * error_exit jumps back into load_jpeg, which releases the decompressor and the file and reports
 * -1.
 */
#include "tools/cellb/JpegPhoto.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

const char* const kPhotoPath = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

namespace {

struct ErrorJump {
    // Must stay the first member: error_exit casts the library's pointer to mgr back to the whole
    // ErrorJump.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// The library's handler must not return.
void error_exit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1);
}

}  // namespace

int load_jpeg(const char* path, RgbPicture* picture, std::string* error)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        *error = std::string("cannot open ") + path;
        return -1;
    }
    jpeg_decompress_struct cinfo;
    ErrorJump err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = error_exit;
    // Set before the first library call that can fail, since the jump needs a live target in this
    // frame.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
        *error = std::string("damaged JPEG file ") + path;
        return -1;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // Has to stand between the two calls: reading the header sets a default colour space, and
    // starting fixes the output format.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    picture->width = static_cast<int>(cinfo.output_width);
    picture->height = static_cast<int>(cinfo.output_height);
    picture->rgb.resize(static_cast<size_t>(picture->width) * picture->height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // output_scanline advances with each row read, so it serves as both row index and loop
        // counter.
        JSAMPROW row =
            &picture->rgb[static_cast<size_t>(cinfo.output_scanline) * picture->width * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return 0;
}
