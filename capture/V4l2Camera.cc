/*
 * Drives a V4L2 capture device from format choice to converted pictures, with every system call
 * going through the V4l2Io object. Opening checks the node, then negotiate() fixes the format and
 * sizes and start() maps, queues and starts the buffers, in that order, because the mapping
 * depends on the format. grab() takes a filled buffer, has convert() write it as 3-byte Y, U, V,
 * and queues it again. stop() undoes start(), also when start() fails halfway. A change of input
 * or buffer count runs the whole cycle again.
 */
#include "capture/V4l2Camera.h"

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

const int kMaxWidth = 1536;
const int kMaxHeight = 1152;
const int kMaxFormats = 64;

// Capabilities of the opened node rather than of the whole device.
uint32_t node_caps(const v4l2_capability& cap)
{
    // One device may have several nodes, and capabilities covers them all; device_caps, filled in
    // only when the flag is set, describes this node.
    return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
}

bool wanted(const v4l2_capability& cap)
{
    uint32_t c = node_caps(cap);
    return (c & V4L2_CAP_VIDEO_CAPTURE) && (c & V4L2_CAP_STREAMING);
}

// Lower is better; -1 for a format not read here.
int rank(const v4l2_fmtdesc& f)
{
    // Emulated formats are converted in software before they arrive. A converted JPEG is refused
    // outright, as it would cost a second decoding here.
    bool emulated = f.flags & V4L2_FMT_FLAG_EMULATED;
    switch (f.pixelformat) {
    case V4L2_PIX_FMT_YUYV:
        return emulated ? 2 : 0;
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        return emulated ? -1 : 1;
    case V4L2_PIX_FMT_YUV420:
        return 3;
    default:
        return -1;
    }
}

}  // namespace

V4l2Camera::V4l2Camera(std::unique_ptr<V4l2Io> io) : io_(std::move(io)) {}

V4l2Camera::~V4l2Camera()
{
    // Stopping needs the descriptor, so it comes before the close.
    stop();
    io_->close();
}

// Records the reason and returns -1, so that a caller can fail in one statement.
int V4l2Camera::fail(const std::string& why)
{
    error_ = why;
    return -1;
}

bool V4l2Camera::is_capture_device(V4l2Io& io, const char* path)
{
    if (io.open(path) != 0)
        return false;
    v4l2_capability cap = {};
    bool ok = io.ioctl(VIDIOC_QUERYCAP, &cap) == 0 && wanted(cap);
    io.close();
    return ok;
}

int V4l2Camera::open(const char* path)
{
    if (io_->open(path) != 0)
        return fail(std::string(path) + ": " + std::strerror(errno));
    v4l2_capability cap = {};
    if (io_->ioctl(VIDIOC_QUERYCAP, &cap) != 0)
        return fail(std::string(path) + ": not a video device");
    if (!wanted(cap))
        return fail(std::string(path) + ": does not capture video by streaming");
    inputs_ = 0;
    // Inputs are counted until the driver rejects an index, 16 at most; set_port() compares its
    // port with this count.
    for (int i = 0; i < 16; i++) {
        v4l2_input in = {};
        in.index = static_cast<uint32_t>(i);
        if (io_->ioctl(VIDIOC_ENUMINPUT, &in) != 0)
            break;
        inputs_++;
    }
    inputs_ = std::max(inputs_, 1);
    if (negotiate() != 0 || start() != 0)
        return -1;
    return 0;
}

int V4l2Camera::negotiate()
{
    uint32_t best = 0;
    int best_rank = -1;
    // Enumeration ends at the first index the driver rejects; the cap bounds the loop if it
    // rejects none. On equal rank the format listed first stays.
    for (int i = 0; i < kMaxFormats; i++) {
        v4l2_fmtdesc d = {};
        d.index = static_cast<uint32_t>(i);
        d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (io_->ioctl(VIDIOC_ENUM_FMT, &d) != 0)
            break;
        int r = rank(d);
        if (r >= 0 && (best_rank < 0 || r < best_rank)) {
            best_rank = r;
            best = d.pixelformat;
        }
    }
    if (best_rank < 0)
        return fail("the camera offers no picture format this program reads");

    v4l2_format f = {};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = 640;
    f.fmt.pix.height = 480;
    f.fmt.pix.pixelformat = best;
    f.fmt.pix.field = V4L2_FIELD_ANY;
    if (io_->ioctl(VIDIOC_S_FMT, &f) != 0)
        return fail(std::string("the camera refused its format: ") + std::strerror(errno));
    // The driver may substitute a format of its own choice.
    if (f.fmt.pix.pixelformat != best)
        return fail("the camera changed the picture format it was given");
    pixel_format_ = best;
    device_width_ = static_cast<int>(f.fmt.pix.width);
    device_height_ = static_cast<int>(f.fmt.pix.height);
    stride_ = static_cast<int>(f.fmt.pix.bytesperline);
    // YUYV takes two bytes per pixel, the luma plane of 4:2:0 one. A driver that reports too small
    // a stride gets the packed one, so 640 pixels of YUYV give at least 1280. Compressed pictures
    // have no rows to step over.
    int min_stride = best == V4L2_PIX_FMT_YUYV ? device_width_ * 2 : device_width_;
    if (best != V4L2_PIX_FMT_MJPEG && best != V4L2_PIX_FMT_JPEG && stride_ < min_stride)
        stride_ = min_stride;
    // Cuts to the limit, then down to a multiple of 32: 1920 x 1080 becomes 1536 x 1056. The
    // device sizes are kept as well, because the planes in the buffer are laid out by them.
    width_ = std::min(device_width_, kMaxWidth) / 32 * 32;
    height_ = std::min(device_height_, kMaxHeight) / 32 * 32;
    if (width_ == 0 || height_ == 0)
        return fail("the camera's pictures are smaller than 32 x 32");

    // Starts at 0, so that without a reported standard neither mask matches and the picture size
    // decides: a 640 x 480 webcam counts as NTSC.
    v4l2_std_id std = 0;
    if (io_->ioctl(VIDIOC_G_STD, &std) == 0 && (std & V4L2_STD_625_50))
        standard_ = "PAL";
    else if (std & V4L2_STD_525_60)
        standard_ = "NTSC";
    else if (width_ == 768 && height_ == 576)
        standard_ = "PAL";
    else if (width_ == 640 && height_ == 480)
        standard_ = "NTSC";
    else
        standard_ = "CAMERA";
    return 0;
}

int V4l2Camera::start()
{
    v4l2_requestbuffers req = {};
    req.count = static_cast<uint32_t>(max_buffers_);
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (io_->ioctl(VIDIOC_REQBUFS, &req) != 0 || req.count < 1)
        return fail("the camera has no buffers to stream into");
    // The driver may grant another count than asked and writes it back into req, so the loop
    // follows that. Buffers are appended in index order, which lets grab() use the driver's index
    // directly in buffers_.
    for (uint32_t i = 0; i < req.count; i++) {
        v4l2_buffer b = {};
        b.index = i;
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (io_->ioctl(VIDIOC_QUERYBUF, &b) != 0) {
            stop();
            return fail("the camera's buffers cannot be queried");
        }
        void* p = io_->mmap(b.length, static_cast<off_t>(b.m.offset));
        if (p == MAP_FAILED) {
            stop();
            return fail("the camera's buffers cannot be mapped");
        }
        // Recorded before it is queued, so that stop() also unmaps this buffer if queueing fails.
        buffers_.push_back({p, b.length});
        if (io_->ioctl(VIDIOC_QBUF, &b) != 0) {
            stop();
            return fail("the camera refused a buffer");
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (io_->ioctl(VIDIOC_STREAMON, &type) != 0) {
        stop();
        return fail("the camera does not start streaming");
    }
    streaming_ = true;
    return 0;
}

// Works from any stage of start(): streaming_ and buffers_ tell what there is to undo, and a
// second call finds nothing left.
void V4l2Camera::stop()
{
    if (streaming_) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        io_->ioctl(VIDIOC_STREAMOFF, &type);
        streaming_ = false;
    }
    for (const Buffer& b : buffers_)
        io_->munmap(b.start, b.length);
    if (!buffers_.empty()) {
        // A request with count 0 frees the driver's buffers. It follows the unmapping, since a
        // driver may refuse while mappings remain.
        v4l2_requestbuffers req = {};
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        io_->ioctl(VIDIOC_REQBUFS, &req);
    }
    buffers_.clear();
}

// The stream is stopped first because drivers refuse a new format while buffers are allocated.
// After a failure the camera stays stopped and grab() returns -1.
int V4l2Camera::restart()
{
    stop();
    if (negotiate() != 0)
        return -1;
    return start();
}

int V4l2Camera::set_port(int port)
{
    if (port < 0 || port > 2)
        return -1;
    port_ = port;
    // A port beyond the device's inputs falls back to input 0, yet port_ keeps the number asked
    // for: with one input, port 2 reads input 0.
    int input = port < inputs_ ? port : 0;
    int current = -1;
    if (io_->ioctl(VIDIOC_G_INPUT, &current) == 0 && current == input)
        return 0;
    // A refused switch still returns 0 and leaves the running stream untouched.
    if (io_->ioctl(VIDIOC_S_INPUT, &input) != 0)
        return 0;
    // Another input may carry another standard and size.
    return restart();
}

void V4l2Camera::set_max_buffers(int count)
{
    count = std::clamp(count, 2, 32);
    if (count == max_buffers_)
        return;
    max_buffers_ = count;
    // When not streaming, the new count simply waits for the next start().
    if (streaming_)
        restart();
}

int V4l2Camera::grab(unsigned char* yuv)
{
    if (!streaming_)
        return -1;
    if (io_->wait(frame_timeout_ms_) <= 0)
        return -1;
    // Take the newest picture and give older ones straight back, so that
    // a slow tick never shows a stale picture.
    v4l2_buffer latest = {};
    bool have = false;
    // Ends at the first dequeue that fails, so it relies on an empty queue returning an error
    // rather than blocking. With three pictures ready, the first two are requeued and the third is
    // kept.
    for (;;) {
        v4l2_buffer b = {};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (io_->ioctl(VIDIOC_DQBUF, &b) != 0)
            break;
        if (have)
            io_->ioctl(VIDIOC_QBUF, &latest);
        latest = b;
        have = true;
    }
    if (!have)
        return -1;
    int r = -1;
    // A picture the driver flags as damaged is not converted, and r stays -1.
    if (latest.index < buffers_.size() && !(latest.flags & V4L2_BUF_FLAG_ERROR)) {
        const Buffer& buf = buffers_[latest.index];
        size_t used = std::min<size_t>(latest.bytesused, buf.length);
        r = convert(static_cast<const unsigned char*>(buf.start), used, yuv);
    }
    // Requeued only after conversion, because the driver may then overwrite it, and also after a
    // failed one, or the driver would run out of buffers.
    io_->ioctl(VIDIOC_QBUF, &latest);
    return r;
}

int V4l2Camera::convert(const unsigned char* data, size_t used, unsigned char* yuv)
{
    const size_t stride = static_cast<size_t>(stride_);
    switch (pixel_format_) {
    // Four bytes Y0 U Y1 V make two pixels that share their chroma; width_ is a multiple of 32, so
    // pairs come out even. The last row needs only its visible bytes, not a full stride.
    case V4L2_PIX_FMT_YUYV: {
        // A short buffer is a damaged picture: dropped, never read past.
        if (used < stride * (height_ - 1) + static_cast<size_t>(width_) * 2)
            return -1;
        for (int y = 0; y < height_; y++) {
            const unsigned char* in = data + y * stride;
            unsigned char* out = yuv + static_cast<size_t>(y) * width_ * 3;
            for (int x = 0; x < width_; x += 2, in += 4, out += 6) {
                out[0] = in[0];
                out[1] = out[4] = in[1];
                out[2] = out[5] = in[3];
                out[3] = in[2];
            }
        }
        return 0;
    }
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        return jpeg_.decode(data, used, width_, height_, yuv);
    case V4L2_PIX_FMT_YUV420: {
        // Y, U and V planes follow each other at the device's full height, not the cut one. For
        // 640 x 480 with stride 640, U starts at 307200, V at 384000, and 460800 bytes are needed.
        const size_t cstride = stride / 2;
        const size_t luma = stride * device_height_;
        const size_t chroma = cstride * ((device_height_ + 1) / 2);
        if (used < luma + 2 * chroma)
            return -1;
        const unsigned char* pu = data + luma;
        const unsigned char* pv = pu + chroma;
        for (int y = 0; y < height_; y++) {
            const unsigned char* ry = data + y * stride;
            const unsigned char* ru = pu + (y / 2) * cstride;
            const unsigned char* rv = pv + (y / 2) * cstride;
            unsigned char* out = yuv + static_cast<size_t>(y) * width_ * 3;
            for (int x = 0; x < width_; x++) {
                out[x * 3] = ry[x];
                out[x * 3 + 1] = ru[x / 2];
                out[x * 3 + 2] = rv[x / 2];
            }
        }
        return 0;
    }
    default:
        return -1;
    }
}
