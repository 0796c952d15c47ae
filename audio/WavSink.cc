/*
 * Puts a complete header into the file on opening, then adds one frame per write() and raises the
 * header's two sizes to match. The count of frames written gives both the place of the next frame
 * and the sizes. The sizes go through a shared mapping of the header where there is one, else
 * through pwrite().
 */
#include "audio/WavSink.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "audio/AudioFormat.h"

namespace {

const size_t kHeader = 44;

void put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Goes on after a short write or a signal; a write of nothing counts as failure, so the loop
// cannot spin on it.
bool write_all(int fd, const unsigned char* p, size_t n, off_t at)
{
    while (n > 0) {
        ssize_t w = pwrite(fd, p, n, at);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
        at += w;
    }
    return true;
}

}  // namespace

WavSink::WavSink(const char* path)
{
    // Read as well, to map the header; a file we may only write is
    // written all the same.
    fd_ = path ? open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    if (fd_ < 0 && path && errno == EACCES)
        fd_ = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error_ =
            std::string("cannot write ") + (path ? path : "(none)") + ": " + std::strerror(errno);
        return;
    }
    unsigned char h[kHeader] = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'A', 'V', 'E',
                                'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   1,   0};
    put32(h + 24, AUDIO_RATE);
    put32(h + 28, AUDIO_RATE * 2);
    h[32] = 2;
    h[34] = 16;
    std::memcpy(h + 36, "data", 4);
    // The header is not mapped yet, so the sizes go out by pwrite(). Its bytes must be in the file
    // before the mapping is used: touching a page wholly past the end of the file raises SIGBUS.
    if (!write_all(fd_, h, sizeof h, 0) || !patch_sizes()) {
        error_ = std::string("cannot write ") + path + ": " + std::strerror(errno);
        close(fd_);
        fd_ = -1;
        return;
    }
    void* m = mmap(nullptr, kHeader, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (m != MAP_FAILED)
        header_ = static_cast<unsigned char*>(m);
}

WavSink::~WavSink()
{
    if (header_)
        munmap(header_, kHeader);
    if (fd_ >= 0)
        close(fd_);
}

bool WavSink::patch_sizes()
{
    // The RIFF size leaves out the first 8 bytes of the file, hence 44 - 8 = 36. Three frames of
    // 960 samples give 5760 bytes of data and a RIFF size of 5796.
    uint32_t data = static_cast<uint32_t>(frames_ * AUDIO_FRAME * 2);
    if (header_) {
        put32(header_ + 4, 36 + data);
        put32(header_ + 40, data);
        return true;
    }
    unsigned char v[4];
    put32(v, 36 + data);
    if (!write_all(fd_, v, 4, 4))
        return false;
    put32(v, data);
    return write_all(fd_, v, 4, 40);
}

bool WavSink::write(const int16_t* frame)
{
    if (fd_ < 0)
        return false;
    unsigned char buf[AUDIO_FRAME * 2];
    for (int i = 0; i < AUDIO_FRAME; i++) {
        buf[2 * i] = static_cast<unsigned char>(frame[i]);
        buf[2 * i + 1] = static_cast<unsigned char>(static_cast<uint16_t>(frame[i]) >> 8);
    }
    // The samples first, then the sizes that admit them.
    if (!write_all(fd_, buf, sizeof buf, kHeader + static_cast<off_t>(frames_) * sizeof buf))
        return false;
    // Counted only once the samples are down, so after a failed write the next frame goes to the
    // same place.
    frames_++;
    return patch_sizes();
}
