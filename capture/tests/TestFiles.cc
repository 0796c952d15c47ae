/*
 * Makes scratch folders and Y4M clips whose contents the tests can predict. write_y4m stores just
 * what y4m_bytes builds, so a test can work out offsets in a file from the bytes. A ScratchDir
 * removes its folder when it is destroyed, so it must outlive the use of the files in it.
 */
#include "capture/tests/TestFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

ScratchDir::ScratchDir()
{
    char tmpl[] = "/tmp/lv-capture-XXXXXX";
    const char* p = mkdtemp(tmpl);
    // When mkdtemp fails, /tmp itself is used, which is why the destructor leaves that path alone.
    path_ = p ? p : "/tmp";
}

ScratchDir::~ScratchDir()
{
    // With an error_code, a failed removal does not throw out of the destructor.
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

std::string y4m_bytes(int width, int height, int frames, const std::string& chroma, int short_last)
{
    char head[200];
    std::snprintf(head, sizeof head, "YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C%s XYSCSS=%s\n", width,
                  height, chroma.c_str(), chroma.c_str());
    std::string out = head;
    // Halves round up, so a width of 5 has 3 chroma columns.
    int cw = chroma == "444" ? width : (width + 1) / 2;
    int ch = chroma.compare(0, 3, "420") == 0 ? (height + 1) / 2 : height;
    if (chroma == "mono")
        cw = ch = 0;
    for (int n = 0; n < frames; n++) {
        std::string all(static_cast<size_t>(width) * height, '\0');
        for (int r = 0; r < height; r++)
            for (int x = 0; x < width; x++)
                all[static_cast<size_t>(r) * width + x] = static_cast<char>(n * 10 + x % 7);
        all.append(static_cast<size_t>(cw) * ch, static_cast<char>(100 + n));
        all.append(static_cast<size_t>(cw) * ch, static_cast<char>(150));
        // The cut takes bytes from the end, so the V plane goes first.
        if (n == frames - 1 && short_last > 0)
            all.resize(all.size() - short_last);
        out += "FRAME\n" + all;
    }
    return out;
}

void write_y4m(const std::string& path, int width, int height, int frames,
               const std::string& chroma, int short_last)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::string bytes = y4m_bytes(width, height, frames, chroma, short_last);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}
