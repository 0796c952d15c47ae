/*
 * Offers input held in memory as a path or as a FILE. The path names the object's own descriptor,
 * so it must not be used after the FuzzFile is destroyed.
 */
#include "fuzz/FuzzFile.h"

#include <sys/mman.h>
#include <unistd.h>

FuzzFile::FuzzFile(const uint8_t* data, size_t size)
{
    fd_ = memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd_ < 0)
        return;
    size_t done = 0;
    // write() may take fewer bytes than asked, so it continues from done.
    while (done < size) {
        ssize_t n = write(fd_, data + done, size - done);
        if (n <= 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
        done += static_cast<size_t>(n);
    }
    lseek(fd_, 0, SEEK_SET);
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

FuzzFile::~FuzzFile()
{
    if (fd_ >= 0)
        close(fd_);
}

std::FILE* memory_stream(const uint8_t* data, size_t size)
{
    if (size == 0)
        return nullptr;
    return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}
