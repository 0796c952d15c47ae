#ifndef CAPTURE_LIBV4L2IO_H
#define CAPTURE_LIBV4L2IO_H

#include "capture/V4l2Io.h"

// A real camera through libv4l2, which also offers converted formats for
// cameras whose own formats we do not read. Owns the descriptor.
class LibV4l2Io : public V4l2Io {
public:
    ~LibV4l2Io() override;
    int open(const char* path) override;
    void close() override;
    int ioctl(unsigned long request, void* arg) override;
    void* mmap(size_t length, off_t offset) override;
    int munmap(void* addr, size_t length) override;
    int wait(int timeout_ms) override;
    int fd() const override { return fd_; }

private:
    int fd_ = -1;
};

#endif
