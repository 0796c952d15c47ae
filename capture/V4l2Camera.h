#ifndef CAPTURE_V4L2CAMERA_H
#define CAPTURE_V4L2CAMERA_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/CaptureSource.h"
#include "capture/MjpegDecoder.h"
#include "capture/V4l2Io.h"

// A V4L2 capture device streaming into mapped buffers. Of the formats the
// device offers it takes, in this order: its own YUYV, its own motion
// JPEG (decoded here), then YUYV or planar 4:2:0 as converted for it by
// libv4l2. It asks for 640 x 480 and takes what the driver gives, cut to
// multiples of 32 and to the largest size a receiver accepts.
class V4l2Camera : public CaptureSource {
public:
    explicit V4l2Camera(std::unique_ptr<V4l2Io> io);
    ~V4l2Camera() override;
    V4l2Camera(const V4l2Camera&) = delete;
    V4l2Camera& operator=(const V4l2Camera&) = delete;

    // Opens, negotiates and starts streaming; 0, or -1 with error().
    int open(const char* path);
    const std::string& error() const { return error_; }
    // True for a device that captures video by streaming.
    static bool is_capture_device(V4l2Io& io, const char* path);

    int width() const override { return width_; }
    int height() const override { return height_; }
    const char* standard() const override { return standard_.c_str(); }
    int port() const override { return port_; }
    // Port n is the device's input n when it has one; the picture stays on
    // the current input otherwise.
    int set_port(int port) override;
    int grab(unsigned char* yuv) override;
    int file_descriptor() const override { return io_->fd(); }
    void set_max_buffers(int count) override;

    uint32_t pixel_format() const { return pixel_format_; }
    int buffer_count() const { return static_cast<int>(buffers_.size()); }
    // How long a grab waits for the next picture.
    void set_frame_timeout(int ms) { frame_timeout_ms_ = ms; }

private:
    struct Buffer {
        void* start;
        size_t length;
    };

    int fail(const std::string& why);
    int negotiate();
    int start();
    void stop();
    int restart();
    int convert(const unsigned char* data, size_t used, unsigned char* yuv);

    std::unique_ptr<V4l2Io> io_;
    std::string error_;
    std::string standard_ = "CAMERA";
    std::vector<Buffer> buffers_;
    MjpegDecoder jpeg_;
    uint32_t pixel_format_ = 0;
    int device_width_ = 0;
    int device_height_ = 0;
    int stride_ = 0;
    int width_ = 0;
    int height_ = 0;
    int port_ = 0;
    int inputs_ = 1;
    int max_buffers_ = 4;
    int frame_timeout_ms_ = 50;
    bool streaming_ = false;
};

#endif
