#ifndef CAPTURE_TESTS_FAKECAMERA_H
#define CAPTURE_TESTS_FAKECAMERA_H

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "capture/V4l2Io.h"

// What a pretend camera offers and what was asked of it, shared between
// the test and every device object made for it.
struct FakeCameraState {
    struct Format {
        uint32_t fourcc;
        bool emulated;
    };
    std::vector<Format> formats;
    int width = 640;
    int height = 480;
    // Paths that open; empty opens any path.
    std::set<std::string> paths;
    // Paths that open but are metadata nodes, not capture.
    std::set<std::string> metadata_paths;
    // Pictures made ready by each wait.
    int frames_per_wait = 1;
    // Bytes each picture is cut short by, to play a damaged one.
    size_t truncate = 0;

    // Asked of it.
    uint32_t chosen = 0;
    int requested_buffers = 0;
    int maps = 0;
    int unmaps = 0;
    int stream_ons = 0;
    int stream_offs = 0;
    int open_devices = 0;
    unsigned long next_frame = 0;
};

// A V4L2 camera in memory: formats, buffers, streaming and pictures that
// carry their frame number (YUYV: Y = frame, U = x, V = y, modulo 256;
// motion JPEG: a fixed picture).
class FakeCamera : public V4l2Io {
public:
    explicit FakeCamera(std::shared_ptr<FakeCameraState> state) : s_(std::move(state)) {}
    ~FakeCamera() override { close(); }

    int open(const char* path) override;
    void close() override;
    int ioctl(unsigned long request, void* arg) override;
    void* mmap(size_t length, off_t offset) override;
    int munmap(void* addr, size_t length) override;
    int wait(int timeout_ms) override;
    int fd() const override { return open_ ? 42 : -1; }

    // The JPEG picture a motion-JPEG camera serves, and its Y plane.
    static const std::vector<unsigned char>& jpeg_picture(int width, int height);
    static unsigned char jpeg_luma(int x, int y)
    {
        return static_cast<unsigned char>(x / 3 + y / 3);
    }

private:
    void fill(int index);
    size_t image_size() const;

    std::shared_ptr<FakeCameraState> s_;
    bool open_ = false;
    bool metadata_ = false;
    bool streaming_ = false;
    uint32_t format_ = 0;
    std::vector<std::vector<unsigned char>> buffers_;
    std::vector<size_t> used_;
    std::deque<int> queued_;
    std::deque<int> ready_;
};

#endif
