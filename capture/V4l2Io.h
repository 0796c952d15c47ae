#ifndef CAPTURE_V4L2IO_H
#define CAPTURE_V4L2IO_H

#include <sys/types.h>

#include <cstddef>

// The system calls a V4L2 camera needs, one device per object, so that a
// test double can stand in for a camera. Results and errno as the calls
// they stand for.
class V4l2Io {
public:
    virtual ~V4l2Io() = default;
    virtual int open(const char* path) = 0;
    virtual void close() = 0;
    virtual int ioctl(unsigned long request, void* arg) = 0;
    virtual void* mmap(size_t length, off_t offset) = 0;
    virtual int munmap(void* addr, size_t length) = 0;
    // 1 when a frame is ready within timeout_ms, 0 when not, -1 on error.
    virtual int wait(int timeout_ms) = 0;
    virtual int fd() const = 0;
};

#endif
