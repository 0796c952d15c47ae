#ifndef FUZZ_FUZZFILE_H
#define FUZZ_FUZZFILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The input of one run as a file in memory, for readers that take a path.
// No disk is touched, so runs stay fast and leave nothing behind.
class FuzzFile {
public:
    FuzzFile(const uint8_t* data, size_t size);
    ~FuzzFile();
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;

    // Empty when the file could not be made.
    const char* path() const { return path_.c_str(); }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::string path_;
};

// A read stream over the input, for readers that take a FILE; null for
// an empty input, which the C library refuses to open.
std::FILE* memory_stream(const uint8_t* data, size_t size);

#endif
