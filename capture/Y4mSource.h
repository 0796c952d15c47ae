#ifndef CAPTURE_Y4MSOURCE_H
#define CAPTURE_Y4MSOURCE_H

#include <cstdio>
#include <string>
#include <vector>

#include "capture/CaptureSource.h"

// A recorded clip in the YUV4MPEG2 form, played in a loop: one picture
// per grab. Chroma layouts 420 (all siting variants), 422, 444 and mono
// are read; chroma is repeated to every pixel. A picture whose sides are
// not multiples of 32 is cut to the largest that are, from the top left.
// The standard is "PAL" for 768 x 576, "NTSC" for 640 x 480 and "FILE"
// otherwise. Every port shows the same clip.
class Y4mSource : public CaptureSource {
public:
    ~Y4mSource() override;

    // 0, or -1 with the reason in error().
    int open(const char* path);
    const std::string& error() const { return error_; }

    int width() const override { return width_; }
    int height() const override { return height_; }
    const char* standard() const override;
    int port() const override { return port_; }
    int set_port(int port) override;
    int grab(unsigned char* yuv) override;
    int file_descriptor() const override;

    int file_width() const { return file_width_; }
    int file_height() const { return file_height_; }

private:
    enum Chroma { C420, C422, C444, MONO };
    int fail(const std::string& why);
    int parse_header(const std::string& line);
    int read_frame_header();
    void convert(unsigned char* yuv) const;

    std::FILE* file_ = nullptr;
    std::string error_;
    long first_frame_ = 0;
    int file_width_ = 0;
    int file_height_ = 0;
    int width_ = 0;
    int height_ = 0;
    int port_ = 0;
    Chroma chroma_ = C420;
    std::vector<unsigned char> frame_;
};

#endif
