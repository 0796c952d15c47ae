/*
 * Reads and writes binary PPM pictures on an open stream. read_ppm takes the header apart with
 * read_number, checks the size and depth, then reads the pixels in one block and leaves the stream
 * right behind them, so repeated calls walk through a file of several pictures.
 */
#include "tools/cellb/Ppm.h"

#include <cctype>

namespace {

// Reads one header number, skipping white space and comments.
bool read_number(std::FILE* in, long* value)
{
    int c = std::fgetc(in);
    for (;;) {
        while (c != EOF && std::isspace(c))
            c = std::fgetc(in);
        // After a comment the loop starts over, as more white space or another comment may follow.
        if (c != '#')
            break;
        while (c != EOF && c != '\n')
            c = std::fgetc(in);
    }
    if (c == EOF || !std::isdigit(c))
        return false;
    long v = 0;
    while (c != EOF && std::isdigit(c)) {
        // Tested before multiplying, so v never exceeds 1000009 and cannot overflow a long.
        if (v > 100000)
            return false;
        v = v * 10 + (c - '0');
        c = std::fgetc(in);
    }
    // Exactly one white-space character ends the header's last number.
    if (c != EOF && !std::isspace(c))
        return false;
    *value = v;
    // The character after the digits is already consumed. No more may be skipped after the last
    // number, as a pixel byte can look like white space.
    return true;
}

}  // namespace

int read_ppm(std::FILE* in, RgbPicture* picture, std::string* error)
{
    int c = std::fgetc(in);
    while (c != EOF && std::isspace(c))
        c = std::fgetc(in);
    if (c == EOF)
        return 0;
    if (c != 'P' || std::fgetc(in) != '6') {
        *error = "not a binary PPM picture (P6)";
        return -1;
    }
    long w, h, maxval;
    if (!read_number(in, &w) || !read_number(in, &h) || !read_number(in, &maxval)) {
        *error = "damaged PPM header";
        return -1;
    }
    // Bounds the allocation below to 16384 * 16384 * 3 bytes, 768 MiB.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
        *error = "PPM picture size out of range";
        return -1;
    }
    if (maxval != 255) {
        *error = "only PPM pictures with 255 levels are read";
        return -1;
    }
    picture->width = static_cast<int>(w);
    picture->height = static_cast<int>(h);
    picture->rgb.resize(static_cast<size_t>(w) * h * 3);
    if (std::fread(picture->rgb.data(), 1, picture->rgb.size(), in) != picture->rgb.size()) {
        *error = "PPM picture cut short";
        return -1;
    }
    return 1;
}

int write_ppm(std::FILE* out, const RgbPicture& picture)
{
    if (std::fprintf(out, "P6\n%d %d\n255\n", picture.width, picture.height) < 0)
        return -1;
    if (std::fwrite(picture.rgb.data(), 1, picture.rgb.size(), out) != picture.rgb.size())
        return -1;
    return 0;
}
