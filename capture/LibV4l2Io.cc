/*
 * Passes each device call to libv4l2 on the one descriptor held in fd_, which is -1 whenever
 * nothing is open.
 */
#include "capture/LibV4l2Io.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <poll.h>
#include <sys/mman.h>

#include <cerrno>

LibV4l2Io::~LibV4l2Io()
{
    close();
}

int LibV4l2Io::open(const char* path)
{
    // Opening again gives up the earlier descriptor first, so none leaks.
    close();
    // Non-blocking, so that a camera that stalls costs a capture tick and
    // not the whole program.
    fd_ = v4l2_open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return fd_ < 0 ? -1 : 0;
}

void LibV4l2Io::close()
{
    if (fd_ >= 0)
        v4l2_close(fd_);
    fd_ = -1;
}

int LibV4l2Io::ioctl(unsigned long request, void* arg)
{
    int r;
    do
        r = v4l2_ioctl(fd_, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

void* LibV4l2Io::mmap(size_t length, off_t offset)
{
    return v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, offset);
}

int LibV4l2Io::munmap(void* addr, size_t length)
{
    return v4l2_munmap(addr, length);
}

int LibV4l2Io::wait(int timeout_ms)
{
    pollfd p = {fd_, POLLIN, 0};
    int r;
    // A wait cut short by a signal starts again with the full timeout.
    do
        r = ::poll(&p, 1, timeout_ms);
    while (r < 0 && errno == EINTR);
    // An event without POLLIN, such as an error alone, counts as 0, the same as a timeout.
    return r < 0 ? -1 : (r > 0 && (p.revents & POLLIN)) ? 1 : 0;
}
