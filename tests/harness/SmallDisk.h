#ifndef TESTS_HARNESS_SMALLDISK_H
#define TESTS_HARNESS_SMALLDISK_H

#include <cstddef>
#include <string>
#include <vector>

namespace harness {

// A tmpfs of a few kilobytes, so that writes meet a full disk for real.
// It is mounted in a mount namespace that this process takes for its own
// on first use, so it goes with the process whatever happens to the test.
// Needs root (CI runs as root); available() says whether it was made.
class SmallDisk {
public:
    explicit SmallDisk(size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool available() const { return mounted_; }
    // Why it is not available.
    const std::string& why() const { return why_; }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Takes up all but about keep bytes (whole pages) with a filler file.
    bool fill(size_t keep);
    // The names in the directory, sorted, without the filler.
    std::vector<std::string> names() const;

private:
    std::string path_;
    std::string why_;
    bool mounted_ = false;
};

}  // namespace harness

#endif
