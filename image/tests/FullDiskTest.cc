// Every file writer on a disk that fills part way: the failure comes back
// with the system's reason, and the target is as it was before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "image/DigitalImage.h"
#include "image/tests/ImageFixtures.h"
#include "tests/harness/SmallDisk.h"

namespace {

struct Writer {
    const char* name;
    std::function<int(DigitalImage&, const char*)> write;
};

const Writer kWriters[] = {
    {"rasterfile", [](DigitalImage& im, const char* p) { return im.writeKorvaRaster(p); }},
    {"JPEG", [](DigitalImage& im, const char* p) { return im.writeJPEG(p); }},
    {"PostScript",
     [](DigitalImage& im, const char* p) { return im.writeImagePSFile(p, 110, 110, 200, 200, 0); }},
};

// Noise, so that no coder makes the picture small enough to fit.
void noise(DigitalImage& im)
{
    uint32_t s = 12345;
    fixtures::trueColorImage(im, DIRGB, 200, 200, [&](int, int, unsigned char* c) {
        for (int i = 0; i < 3; ++i) {
            s = s * 1103515245u + 12345u;
            c[i] = static_cast<unsigned char>(s >> 16);
        }
    });
}

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FullDisk, EveryWriterFailsWithTheReasonAndKeepsTheOldFile)
{
    const std::string old_picture = "the picture saved last week\n";
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        harness::SmallDisk disk(64 * 1024);
        if (!disk.available())
            GTEST_SKIP() << "no small disk: " << disk.why();
        std::string kept = disk.file("kept");
        std::ofstream(kept) << old_picture;
        ASSERT_TRUE(disk.fill(8192));

        DigitalImage im;
        noise(im);
        EXPECT_EQ(w.write(im, kept.c_str()), DIWriteFailed);
        EXPECT_EQ(im.writeError(), ENOSPC);
        EXPECT_EQ(contents(kept), old_picture) << "the old file is lost";
        EXPECT_EQ(w.write(im, disk.file("new").c_str()), DIWriteFailed);
        EXPECT_EQ(im.writeError(), ENOSPC);
        EXPECT_EQ(disk.names(), std::vector<std::string>{"kept"})
            << "a part-written file is left behind";
    }
}

// A device is written where it is, never replaced by a file nor removed.
// The nodes are the test's own, so that a writer that did either would
// harm nothing of the system's.
TEST(FullDisk, ADeviceIsWrittenInPlace)
{
    fixtures::TempDir dir;
    std::string full = dir.path("full"), null = dir.path("null");
    if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0 ||
        mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make device nodes: " << std::strerror(errno);
    int probe = open(full.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0)
        GTEST_SKIP() << "devices cannot be opened here: " << std::strerror(errno);
    close(probe);
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        DigitalImage im;
        noise(im);
        EXPECT_EQ(w.write(im, full.c_str()), DIWriteFailed);
        EXPECT_EQ(im.writeError(), ENOSPC);
        struct stat st;
        ASSERT_EQ(stat(full.c_str(), &st), 0) << "the device was removed";
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
        EXPECT_EQ(w.write(im, null.c_str()), DIOk);
        EXPECT_EQ(im.writeError(), 0);
        ASSERT_EQ(stat(null.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

}  // namespace
