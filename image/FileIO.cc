/*
 * Owns one read descriptor and reads forward from its current file position, so each successful
 * read of a regular file lowers what remaining() reports.
 */
#include "image/FileIO.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileIO::~FileIO()
{
    close();
}

bool FileIO::openRead(const char* path)
{
    close();
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
}

uint64_t FileIO::remaining() const
{
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0)
        return 0;
    // Pipes and devices say nothing of their length: only the size caps
    // and short reads guard them.
    if (!S_ISREG(st.st_mode))
        return UINT64_MAX;
    off_t pos = lseek(fd_, 0, SEEK_CUR);
    if (pos < 0 || pos > st.st_size)
        return 0;
    return uint64_t(st.st_size - pos);
}

bool FileIO::readFull(void* buf, size_t n)
{
    char* p = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t r = ::read(fd_, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        // End of file counts as failure too; bytes already copied stay in buf.
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

bool FileIO::close()
{
    if (fd_ < 0)
        return true;
    int r = ::close(fd_);
    // Reset even when the close failed, so the destructor cannot close a reused descriptor number.
    fd_ = -1;
    return r == 0;
}
