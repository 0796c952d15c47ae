#ifndef CAPTURE_TESTS_TESTFILES_H
#define CAPTURE_TESTS_TESTFILES_H

#include <string>

// A folder of its own for one test, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // An empty file, or a folder when dir is set.
    void touch(const std::string& name, bool dir = false) const;

private:
    std::string path_;
};

// A clip of frames pictures of width x height in the given chroma layout
// ("420jpeg", "422", "444", "mono"); picture n has Y = n * 10 + x % 7
// and chroma U = 100 + n, V = 150; the last picture is cut short by
// short_last bytes.
void write_y4m(const std::string& path, int width, int height, int frames,
               const std::string& chroma = "420jpeg", int short_last = 0);
// The same clip as bytes.
std::string y4m_bytes(int width, int height, int frames, const std::string& chroma = "420jpeg",
                      int short_last = 0);

#endif
