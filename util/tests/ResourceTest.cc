/*
 * Checks how a resource file is loaded and searched. Each fixture test writes a small file into a
 * scratch directory, loads it into a new Resource and looks keys up with a default that differs
 * from the expected value, so a missed entry shows. The last test covers the trimming of blanks on
 * its own.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/harness/ScratchHome.h"
#include "util/Resource.h"

namespace {

class ResourceFile : public ::testing::Test {
protected:
    std::string write(const std::string& text)
    {
        std::string path = dir.path() + "/lumeno-defaults";
        FILE* f = std::fopen(path.c_str(), "w");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path;
    }
    harness::ScratchHome dir;
    Resource r;
};

TEST_F(ResourceFile, MissingFileLeavesDefaults)
{
    // A failed load returns -1 and leaves the object usable: every key looked up here just yields
    // the caller's default.
    EXPECT_EQ(r.load((dir.path() + "/absent").c_str()), -1);
    EXPECT_STREQ(r.find("LumenoVideo.MaxProc", "8"), "8");
}

TEST_F(ResourceFile, FormatCommentsAndLaterLineWins)
{
    // Both comment lines hold a colon, so they would turn into keys if their first character were
    // not heeded.
    std::string path = write(
        "# comment: not a key\n"
        "! also: a comment\n"
        "no colon here\n"
        "LumenoVideo.MaxProc: 4\n"
        "  LumenoVideo.Port :  5004  \t\n"
        "LumenoVideo.Empty:\n"
        "LumenoVideo.Url: http://host:80/x\n"
        "LumenoVideo.MaxProc: 6\n");
    ASSERT_EQ(r.load(path.c_str()), 0);
    EXPECT_STREQ(r.find("LumenoVideo.MaxProc", "x"), "6");
    EXPECT_STREQ(r.find("LumenoVideo.Port", "x"), "5004");
    // A key with nothing after its colon is an entry with an empty value, not a missing one.
    EXPECT_STREQ(r.find("LumenoVideo.Empty", "x"), "");
    // Only the first colon divides key from value; those inside the address stay.
    EXPECT_STREQ(r.find("LumenoVideo.Url", "x"), "http://host:80/x");
    EXPECT_STREQ(r.find("# comment", "none"), "none");
    EXPECT_STREQ(r.find("! also", "none"), "none");
    EXPECT_STREQ(r.find("no colon here", "none"), "none");
}

TEST_F(ResourceFile, KeysArePatterns)
{
    std::string path = write(
        "*.DomainBases: none\n"
        "LumenoAudio.DomainBases: all\n"
        "Lumeno?ideo.MaxProc: 3\n");
    ASSERT_EQ(r.load(path.c_str()), 0);
    EXPECT_STREQ(r.find("LumenoVideo.DomainBases", "x"), "none");
    // The LumenoAudio line is both later and more specific than the wildcard, so this result does
    // not tell which of the two decides.
    EXPECT_STREQ(r.find("LumenoAudio.DomainBases", "x"), "all");
    EXPECT_STREQ(r.find("LumenoVideo.MaxProc", "x"), "3");
    // Keys are compared with case.
    EXPECT_STREQ(r.find("lumenovideo.maxproc", "x"), "x");
}

TEST_F(ResourceFile, OverLongLineIsDroppedWhole)
{
    // 1020 characters of key and the three of ": 1" make a line of exactly 1023.
    std::string exact(1023 - 3, 'k');
    std::string path =
        write("Long.Key: " + std::string(1500, 'v') + "\n" +
              // Its tail past the line limit must not come
              // back as an entry of its own.
              std::string(1024, 'a') + "Tail.Key: leaked\n" + "Short.Key: ok\n" + exact + ": 1\n");
    ASSERT_EQ(r.load(path.c_str()), 0);
    EXPECT_STREQ(r.find("Long.Key", "dropped"), "dropped");
    EXPECT_STREQ(r.find("Tail.Key", "dropped"), "dropped");
    EXPECT_STREQ(r.find("Short.Key", "x"), "ok");
    // A line of exactly 1023 characters is still read.
    EXPECT_STREQ(r.find(exact.c_str(), "x"), "1");
}

TEST(SkipTruncSp, StripsBothEnds)
{
    char a[] = "  \t value with space \n";
    EXPECT_STREQ(skip_trunc_sp(a), "value with space");
    // With nothing but blanks the result is an empty string, the case where both ends meet.
    char b[] = "   ";
    EXPECT_STREQ(skip_trunc_sp(b), "");
}

}  // namespace
