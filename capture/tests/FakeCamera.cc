/*
 * Plays a V4L2 capture device from memory, so capture code can run with no hardware. Setup goes
 * through ioctl: the format fixes the buffer size, the buffers are then made, mapped and queued.
 * Pictures are drawn only inside wait, which moves buffer numbers from the queued list to the
 * ready list, and VIDIOC_DQBUF hands them out from there. The settings and the counters live in
 * the state object shared with the test, so they outlast a single device.
 */
#include "capture/tests/FakeCamera.h"

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include <jpeglib.h>

namespace {

// Spacing of the made-up map offsets, which carry the buffer's number: VIDIOC_QUERYBUF multiplies
// by it and mmap divides by it. Offsets must stay distinct in 32 bits, which holds for numbers
// below 256.
const off_t kBufferStride = 1 << 24;

// Reports failure as the system calls do, so a case can return the result directly.
int fail(int e)
{
    errno = e;
    return -1;
}

}  // namespace

// Compressed once for each size and kept for the life of the program. The reference stays good
// while other sizes are added, since a std::map does not move its elements.
const std::vector<unsigned char>& FakeCamera::jpeg_picture(int width, int height)
{
    static std::map<std::pair<int, int>, std::vector<unsigned char>> cache;
    auto& out = cache[{width, height}];
    if (!out.empty())
        return out;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // Null and zero make libjpeg allocate the output itself with malloc, so it is released with
    // free after the copy.
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    // Must be set before jpeg_set_defaults, which picks the file's colour space from it. YCbCr
    // input is stored without a colour conversion.
    c.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    while (c.next_scanline < c.image_height) {
        int y = static_cast<int>(c.next_scanline);
        for (int x = 0; x < width; x++) {
            row[x * 3] = jpeg_luma(x, y);
            row[x * 3 + 1] = 90;
            row[x * 3 + 2] = 170;
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    out.assign(mem, mem + size);
    std::free(mem);
    return out;
}

int FakeCamera::open(const char* path)
{
    // A metadata path opens even when the list of paths is not empty and lacks it.
    if (!s_->paths.empty() && !s_->paths.count(path) && !s_->metadata_paths.count(path))
        return fail(ENOENT);
    metadata_ = s_->metadata_paths.count(path) != 0;
    open_ = true;
    s_->open_devices++;
    return 0;
}

void FakeCamera::close()
{
    // The destructor closes too, so a second close must not lower the count again.
    if (open_)
        s_->open_devices--;
    open_ = false;
}

size_t FakeCamera::image_size() const
{
    size_t pixels = static_cast<size_t>(s_->width) * s_->height;
    return format_ == V4L2_PIX_FMT_YUV420 ? pixels * 3 / 2 : pixels * 2;
}

// Draws straight into the memory that mmap gave out. The frame number is taken from the shared
// state, so it runs on across devices, and a JPEG picture uses one up too.
void FakeCamera::fill(int index)
{
    std::vector<unsigned char>& b = buffers_[index];
    const unsigned long n = s_->next_frame++;
    const int w = s_->width, h = s_->height;
    size_t used = 0;
    if (format_ == V4L2_PIX_FMT_YUYV) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x += 2) {
                // Two pixels share four bytes, Y U Y V: at width 640, x = 2 and y = 1 start at
                // byte (640 + 2) * 2 = 1284.
                unsigned char* p = &b[(static_cast<size_t>(y) * w + x) * 2];
                p[0] = p[2] = static_cast<unsigned char>(n);
                p[1] = static_cast<unsigned char>(x);
                p[3] = static_cast<unsigned char>(y);
            }
        used = static_cast<size_t>(w) * h * 2;
    } else if (format_ == V4L2_PIX_FMT_YUV420) {
        const size_t luma = static_cast<size_t>(w) * h;
        std::memset(b.data(), static_cast<int>(n & 255), luma);
        for (int y = 0; y < h / 2; y++)
            for (int x = 0; x < w / 2; x++) {
                b[luma + static_cast<size_t>(y) * (w / 2) + x] = static_cast<unsigned char>(x);
                // The V plane follows a U plane of a quarter of the luma size: for 640 x 480, U
                // starts at 307200 and V at 384000.
                b[luma + luma / 4 + static_cast<size_t>(y) * (w / 2) + x] =
                    static_cast<unsigned char>(y);
            }
        used = luma * 3 / 2;
    } else {
        const std::vector<unsigned char>& j = jpeg_picture(w, h);
        std::memcpy(b.data(), j.data(), j.size());
        used = j.size();
    }
    // Stops at zero, as the unsigned difference would wrap if the cut were longer than the
    // picture.
    used_[index] = used > s_->truncate ? used - s_->truncate : 0;
}

int FakeCamera::ioctl(unsigned long request, void* arg)
{
    if (!open_)
        return fail(EBADF);
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(arg);
        std::memset(cap, 0, sizeof *cap);
        uint32_t node =
            metadata_ ? V4L2_CAP_META_CAPTURE : V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        // These describe the whole device and include capture even for a metadata node; only
        // device_caps tells the two apart.
        cap->capabilities =
            node | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
        cap->device_caps = node;
        return 0;
    }
    case VIDIOC_ENUMINPUT:
        return static_cast<v4l2_input*>(arg)->index == 0 ? 0 : fail(EINVAL);
    case VIDIOC_G_INPUT:
        *static_cast<int*>(arg) = 0;
        return 0;
    case VIDIOC_S_INPUT:
        return *static_cast<int*>(arg) == 0 ? 0 : fail(EINVAL);
    case VIDIOC_G_STD:
        return fail(ENOTTY);
    case VIDIOC_ENUM_FMT: {
        auto* d = static_cast<v4l2_fmtdesc*>(arg);
        if (d->index >= s_->formats.size())
            return fail(EINVAL);
        d->pixelformat = s_->formats[d->index].fourcc;
        d->flags = s_->formats[d->index].emulated ? V4L2_FMT_FLAG_EMULATED : 0;
        return 0;
    }
    case VIDIOC_S_FMT: {
        if (streaming_)
            return fail(EBUSY);
        auto* f = static_cast<v4l2_format*>(arg);
        uint32_t want = f->fmt.pix.pixelformat;
        // A format not on offer is no error: the first one offered replaces it, so the caller must
        // read pixelformat back.
        format_ = s_->formats.empty() ? 0 : s_->formats[0].fourcc;
        for (const auto& fmt : s_->formats)
            if (fmt.fourcc == want)
                format_ = want;
        s_->chosen = format_;
        f->fmt.pix.pixelformat = format_;
        f->fmt.pix.width = static_cast<uint32_t>(s_->width);
        f->fmt.pix.height = static_cast<uint32_t>(s_->height);
        f->fmt.pix.bytesperline = format_ == V4L2_PIX_FMT_YUYV     ? s_->width * 2
                                  : format_ == V4L2_PIX_FMT_YUV420 ? s_->width
                                                                   : 0;
        f->fmt.pix.sizeimage = static_cast<uint32_t>(image_size());
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        if (streaming_ || r->memory != V4L2_MEMORY_MMAP)
            return fail(EBUSY);
        buffers_.clear();
        queued_.clear();
        ready_.clear();
        s_->requested_buffers = static_cast<int>(r->count);
        // Sized by the format chosen last, so VIDIOC_S_FMT has to come first. Pointers from
        // earlier mmap calls end here.
        buffers_.resize(r->count, std::vector<unsigned char>(image_size()));
        used_.assign(r->count, 0);
        return 0;
    }
    case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->index >= buffers_.size())
            return fail(EINVAL);
        b->length = static_cast<uint32_t>(buffers_[b->index].size());
        b->m.offset = static_cast<uint32_t>(b->index * kBufferStride);
        return 0;
    }
    case VIDIOC_QBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->index >= buffers_.size())
            return fail(EINVAL);
        queued_.push_back(static_cast<int>(b->index));
        return 0;
    }
    case VIDIOC_DQBUF: {
        if (!streaming_)
            return fail(EINVAL);
        // Nothing blocks here: a picture is ready only after wait has filled a queued buffer.
        if (ready_.empty())
            return fail(EAGAIN);
        auto* b = static_cast<v4l2_buffer*>(arg);
        int i = ready_.front();
        ready_.pop_front();
        b->index = static_cast<uint32_t>(i);
        b->bytesused = static_cast<uint32_t>(used_[i]);
        b->flags = 0;
        return 0;
    }
    case VIDIOC_STREAMON:
        streaming_ = true;
        s_->stream_ons++;
        return 0;
    case VIDIOC_STREAMOFF:
        streaming_ = false;
        s_->stream_offs++;
        return 0;
    default:
        return fail(ENOTTY);
    }
}

void* FakeCamera::mmap(size_t length, off_t offset)
{
    size_t i = static_cast<size_t>(offset / kBufferStride);
    if (i >= buffers_.size() || length > buffers_[i].size())
        return MAP_FAILED;
    s_->maps++;
    return buffers_[i].data();
}

int FakeCamera::munmap(void*, size_t)
{
    // Only counted, since the memory belongs to buffers_.
    s_->unmaps++;
    return 0;
}

int FakeCamera::wait(int)
{
    // Never sleeps, whatever the timeout. With three frames per wait and two buffers queued, two
    // are filled and the loop ends.
    for (int k = 0; k < s_->frames_per_wait && !queued_.empty() && streaming_; k++) {
        int i = queued_.front();
        queued_.pop_front();
        fill(i);
        ready_.push_back(i);
    }
    // Pictures left from an earlier wait count as well, so this can be 1 when nothing new was
    // drawn.
    return ready_.empty() ? 0 : 1;
}
