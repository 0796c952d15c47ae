#ifndef IMAGE_TESTS_IMAGEFIXTURES_H
#define IMAGE_TESTS_IMAGEFIXTURES_H

#include <functional>
#include <string>
#include <vector>

#include "image/DigitalImage.h"

// Small pictures made in memory, and the plumbing for checking files with
// readers this project did not write.
namespace fixtures {

void colormapImage(DigitalImage& im, int w, int h, const std::vector<DIColor>& map,
                   const std::function<int(int, int)>& index);
void monoImage(DigitalImage& im, int w, int h, const std::function<bool(int, int)>& black);
// type DIRGB or DIBGR; rgb fills red, green, blue of pixel (x, y).
void trueColorImage(DigitalImage& im, DIType type, int w, int h,
                    const std::function<void(int, int, unsigned char*)>& rgb);
std::vector<unsigned char> bytes(const DigitalImage& im);
// The pixels as red, green, blue triples, from a copy of im.
std::vector<unsigned char> rgbPixels(const DigitalImage& im);

struct Pnm {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // always three bytes a pixel
};
// Parses P4, P5 or P6 text; false when it is none of them.
bool parsePnm(const std::string& text, Pnm& out);
void writeFile(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> readFile(const std::string& path);
// Runs a shell command line, returning its standard output; status in *rc.
std::string shell(const std::string& cmd, int* rc = nullptr);
bool haveTool(const char* name);

// A scratch directory removed with its files.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

}  // namespace fixtures

#endif
