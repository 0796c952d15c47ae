#ifndef IMAGE_FILEIO_H
#define IMAGE_FILEIO_H

#include <cstddef>
#include <cstdint>

// The file descriptor of one read; closed when the object goes, so every
// return path of the file code closes it. Writes go through ReplaceFile.
class FileIO {
public:
    FileIO() = default;
    ~FileIO();
    FileIO(const FileIO&) = delete;
    FileIO& operator=(const FileIO&) = delete;

    bool openRead(const char* path);
    int fd() const { return fd_; }
    // Bytes from the current position to the end of a regular file; the
    // largest value for a pipe or device, whose length is unknown.
    uint64_t remaining() const;
    // A whole transfer: false on a short read, retrying interrupts.
    bool readFull(void* buf, size_t n);
    // Closes now.
    bool close();

private:
    int fd_ = -1;
};

#endif
