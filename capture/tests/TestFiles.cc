#include "capture/tests/TestFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

ScratchDir::ScratchDir()
{
    char tmpl[] = "/tmp/lv-capture-XXXXXX";
    const char* p = mkdtemp(tmpl);
    path_ = p ? p : "/tmp";
}

ScratchDir::~ScratchDir()
{
    std::error_code ec;
    if (path_ != "/tmp")
        std::filesystem::remove_all(path_, ec);
}

void ScratchDir::touch(const std::string& name, bool dir) const
{
    if (dir) {
        mkdir(file(name).c_str(), 0755);
        return;
    }
    if (std::FILE* f = std::fopen(file(name).c_str(), "w"))
        std::fclose(f);
}

void write_y4m(const std::string& path, int width, int height, int frames,
               const std::string& chroma, int short_last)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fprintf(f, "YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C%s XYSCSS=%s\n", width, height,
                 chroma.c_str(), chroma.c_str());
    int cw = chroma == "444" ? width : (width + 1) / 2;
    int ch = chroma.compare(0, 3, "420") == 0 ? (height + 1) / 2 : height;
    if (chroma == "mono")
        cw = ch = 0;
    for (int n = 0; n < frames; n++) {
        std::vector<unsigned char> y(static_cast<size_t>(width) * height);
        for (int r = 0; r < height; r++)
            for (int x = 0; x < width; x++)
                y[static_cast<size_t>(r) * width + x] = static_cast<unsigned char>(n * 10 + x % 7);
        std::vector<unsigned char> u(static_cast<size_t>(cw) * ch,
                                     static_cast<unsigned char>(100 + n));
        std::vector<unsigned char> v(static_cast<size_t>(cw) * ch, 150);
        std::vector<unsigned char> all = y;
        all.insert(all.end(), u.begin(), u.end());
        all.insert(all.end(), v.begin(), v.end());
        if (n == frames - 1 && short_last > 0)
            all.resize(all.size() - short_last);
        std::fputs("FRAME\n", f);
        std::fwrite(all.data(), 1, all.size(), f);
    }
    std::fclose(f);
}
