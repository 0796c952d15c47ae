#include "capture/Y4mSource.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Longer header lines than this are not a clip of ours.
const size_t kMaxLine = 1024;
const int kMaxSide = 4096;

// One line without its newline; false at the end of the file or for a
// line too long to be a header.
bool read_line(std::FILE* f, std::string* line)
{
    line->clear();
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
        if (line->size() >= kMaxLine)
            return false;
        line->push_back(static_cast<char>(c));
    }
    return c == '\n';
}

}  // namespace

Y4mSource::~Y4mSource()
{
    if (file_)
        std::fclose(file_);
}

int Y4mSource::fail(const std::string& why)
{
    error_ = why;
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    return -1;
}

int Y4mSource::open(const char* path)
{
    if (file_)
        std::fclose(file_);
    file_ = std::fopen(path, "rb");
    if (!file_)
        return fail(std::string(path) + ": " + std::strerror(errno));
    std::string line;
    if (!read_line(file_, &line) || parse_header(line) != 0)
        return fail(error_.empty() ? std::string(path) + ": not a YUV4MPEG2 clip" : error_);
    first_frame_ = std::ftell(file_);
    size_t plane = static_cast<size_t>(file_width_) * file_height_;
    size_t cw = (file_width_ + 1) / 2, ch = (file_height_ + 1) / 2;
    size_t chroma = chroma_ == C420   ? cw * ch
                    : chroma_ == C422 ? cw * file_height_
                    : chroma_ == C444 ? plane
                                      : 0;
    frame_.assign(plane + 2 * chroma, 0);
    // A clip without a single whole picture cannot be played.
    if (read_frame_header() != 0 ||
        std::fread(frame_.data(), 1, frame_.size(), file_) != frame_.size())
        return fail(std::string(path) + ": no whole picture in the clip");
    std::fseek(file_, first_frame_, SEEK_SET);
    return 0;
}

int Y4mSource::parse_header(const std::string& line)
{
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word != "YUV4MPEG2")
        return -1;
    file_width_ = file_height_ = 0;
    chroma_ = C420;
    while (in >> word) {
        const char* v = word.c_str() + 1;
        switch (word[0]) {
        case 'W':
            file_width_ = std::atoi(v);
            break;
        case 'H':
            file_height_ = std::atoi(v);
            break;
        case 'C':
            if (std::strncmp(v, "420", 3) == 0)
                chroma_ = C420;
            else if (std::strcmp(v, "422") == 0)
                chroma_ = C422;
            else if (std::strcmp(v, "444") == 0)
                chroma_ = C444;
            else if (std::strcmp(v, "mono") == 0)
                chroma_ = MONO;
            else {
                error_ = "YUV4MPEG2 chroma C" + std::string(v) + " is not read";
                return -1;
            }
            break;
        default:  // frame rate, interlacing, aspect, comments: not needed
            break;
        }
    }
    if (file_width_ <= 0 || file_height_ <= 0 || file_width_ > kMaxSide ||
        file_height_ > kMaxSide) {
        error_ = "YUV4MPEG2 picture size missing or out of range";
        return -1;
    }
    width_ = file_width_ / 32 * 32;
    height_ = file_height_ / 32 * 32;
    if (width_ == 0 || height_ == 0) {
        error_ = "YUV4MPEG2 picture smaller than 32 x 32";
        return -1;
    }
    return 0;
}

int Y4mSource::read_frame_header()
{
    std::string line;
    if (!read_line(file_, &line) || line.compare(0, 5, "FRAME") != 0)
        return -1;
    return 0;
}

const char* Y4mSource::standard() const
{
    if (width_ == 768 && height_ == 576)
        return "PAL";
    if (width_ == 640 && height_ == 480)
        return "NTSC";
    return "FILE";
}

int Y4mSource::set_port(int port)
{
    if (port < 0 || port > 2)
        return -1;
    port_ = port;
    return 0;
}

int Y4mSource::file_descriptor() const
{
    return file_ ? fileno(file_) : -1;
}

int Y4mSource::grab(unsigned char* yuv)
{
    if (!file_)
        return -1;
    // At the end, and at a picture cut short, the clip starts again.
    for (int attempt = 0; attempt < 2; attempt++) {
        if (read_frame_header() == 0 &&
            std::fread(frame_.data(), 1, frame_.size(), file_) == frame_.size()) {
            convert(yuv);
            return 0;
        }
        std::clearerr(file_);
        std::fseek(file_, first_frame_, SEEK_SET);
    }
    return -1;
}

void Y4mSource::convert(unsigned char* yuv) const
{
    const unsigned char* py = frame_.data();
    const size_t plane = static_cast<size_t>(file_width_) * file_height_;
    const int cw = chroma_ == C444 ? file_width_ : (file_width_ + 1) / 2;
    const int ch = chroma_ == C420 ? (file_height_ + 1) / 2 : file_height_;
    const unsigned char* pu = py + plane;
    const unsigned char* pv = pu + static_cast<size_t>(cw) * ch;
    const int xs = chroma_ == C444 ? 0 : 1;
    const int ys = chroma_ == C420 ? 1 : 0;
    for (int y = 0; y < height_; y++) {
        const unsigned char* ry = py + static_cast<size_t>(y) * file_width_;
        const size_t crow = static_cast<size_t>(y >> ys) * cw;
        unsigned char* out = yuv + static_cast<size_t>(y) * width_ * 3;
        for (int x = 0; x < width_; x++) {
            out[x * 3] = ry[x];
            if (chroma_ == MONO) {
                out[x * 3 + 1] = out[x * 3 + 2] = 128;
            } else {
                out[x * 3 + 1] = pu[crow + (x >> xs)];
                out[x * 3 + 2] = pv[crow + (x >> xs)];
            }
        }
    }
}
