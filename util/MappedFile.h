#ifndef UTIL_MAPPEDFILE_H
#define UTIL_MAPPEDFILE_H

#include <cstddef>

namespace util {

// A regular file mapped read-only for as long as the object lives, read
// in place without a copy. Another program may shrink the file meanwhile,
// and a page past its new end then faults: reads of the mapping go
// through read(), which turns that fault into a false return instead of
// the end of the program.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the bytes the file behind fd has now; 0, or -1 with errno set
    // (an empty file cannot be mapped). The descriptor stays the caller's
    // and open while mapped.
    int map(int fd);
    void unmap();
    bool mapped() const { return data_ != nullptr; }
    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }
    // The mapped bytes the file still holds: a picture beyond them is
    // gone, and reading it would fault.
    size_t backed() const;

    // fn(arg), which reads the mapping; false when it touched a page the
    // file no longer backs. It is left where it faulted, so it must own
    // nothing that needs freeing.
    bool read(void (*fn)(void*), void* arg) const;
    template <class F>
    bool read(F& fn) const
    {
        return read([](void* f) { (*static_cast<F*>(f))(); }, &fn);
    }

private:
    int fd_ = -1;
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace util

#endif
