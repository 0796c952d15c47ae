#ifndef FUZZ_FUZZFILE_H
#define FUZZ_FUZZFILE_H

#include <cstddef>
#include <cstdint>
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

#endif
