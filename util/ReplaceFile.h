#ifndef UTIL_REPLACEFILE_H
#define UTIL_REPLACEFILE_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace util {

// A file written whole or not at all. The bytes go to a temporary file
// beside the target, which takes the target's name by rename only when
// every write, the flush to disk and the close have succeeded; until then
// the old file is untouched, and a failure removes the temporary. A new
// file gets 0666 less the umask, a replaced one keeps its permission
// bits; a symbolic link is followed, so the link stays. Targets that
// cannot be replaced (devices, pipes), and files in a directory the user
// may not write, are written in place as a plain truncating open would.
class ReplaceFile {
public:
    ReplaceFile() = default;
    ~ReplaceFile();  // abandons what was not committed
    ReplaceFile(const ReplaceFile&) = delete;
    ReplaceFile& operator=(const ReplaceFile&) = delete;

    bool open(const char* path);
    // Whole transfers, retrying interrupts; false on any failure, and
    // every later call fails too.
    bool write(const void* data, size_t n);
    // A stream over the file for writers that use stdio; owned here.
    FILE* stream();
    // Flushes, syncs, closes and renames; false when any step or any
    // earlier write failed, the target then as it was.
    bool commit();
    // Drops the temporary (a target written in place keeps what came).
    void abandon();

    // The system's error number of the first failure, 0 when none.
    int error() const { return error_; }
    // Records a failure found by the caller, e.g. a stream in error.
    void fail(int err);

    // The process's file-creation mask, read without changing it.
    static unsigned current_umask();

private:
    bool note(bool ok);
    bool close_all();

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    FILE* stream_ = nullptr;
    int error_ = 0;
};

}  // namespace util

#endif
