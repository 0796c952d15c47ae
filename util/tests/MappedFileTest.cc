#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "util/MappedFile.h"

namespace {

// A file of three pages, cut to less than one while it is mapped: reads
// of the pages it still holds succeed, reads past them fail and the
// program goes on, and so do reads after that.
TEST(MappedFile, ReadsOfPagesTheFileNoLongerHoldsFail)
{
    char path[] = "/tmp/lv-mapped-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const long page = sysconf(_SC_PAGESIZE);
    const std::string bytes(static_cast<size_t>(3 * page), 'm');
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    util::MappedFile map;
    ASSERT_EQ(map.map(fd), 0);
    EXPECT_EQ(map.size(), bytes.size());
    EXPECT_EQ(map.backed(), bytes.size());
    ASSERT_EQ(ftruncate(fd, 100), 0);
    EXPECT_EQ(map.backed(), 100u);
    struct {
        size_t at;
        bool read;
    } cases[] = {{0, true},
                 {99, true},
                 {static_cast<size_t>(page) + 5, false},
                 {static_cast<size_t>(3 * page) - 1, false},
                 {50, true}};
    for (const auto& c : cases) {
        volatile unsigned char seen = 0;
        auto touch = [&] { seen = map.data()[c.at]; };
        EXPECT_EQ(map.read(touch), c.read) << c.at;
        if (c.read)
            EXPECT_EQ(seen, 'm') << c.at;
    }
    map.unmap();
    EXPECT_FALSE(map.mapped());
    EXPECT_EQ(map.backed(), 0u);
    close(fd);
    unlink(path);
}

TEST(MappedFile, OnlyFilesWithBytesAreMapped)
{
    char path[] = "/tmp/lv-mapped-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    util::MappedFile map;
    EXPECT_EQ(map.map(fd), -1);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    EXPECT_EQ(map.map(pipe_fds[0]), -1);
    EXPECT_FALSE(map.mapped());
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    close(fd);
    unlink(path);
}

}  // namespace
