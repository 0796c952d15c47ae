/*
 * Checks how a directory is read, filtered, sorted and counted, and how the counts become a status
 * line. The format cases need no files; the other tests each get a fresh temporary directory from
 * the fixture, read it into a DirListing and compare names and status text. The expected counts
 * follow from the entries made in SetUp, so adding one there means recounting in several tests.
 */
#include "widgets/DirListing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Zero, one and plural forms, in that order. The trailing commas and spaces matter: the status
// line is the three pieces joined with nothing added between them.
const CountFormats kDirs = {"No Directories, ", "%d Directory, ", "%d Directories, "};
const CountFormats kFiles = {"No Files ", "%d File ", "%d Files "};
const CountFormats kHidden = {"(None Hidden)", "(%d Hidden)", "(%d Hidden)"};

TEST(FormatCount, OnlyOneIntegerIsEverFormatted)
{
    struct {
        const char* fmt;
        int n;
        const char* want;
    } cases[] = {
        {"%d Files ", 7, "7 Files "},
        {"100%% of %d", 3, "100% of 3"},
        {"none", 5, "none"},
        // Anything that would read another argument is printed as written.
        {"%s Files", 2, "%s Files"},
        {"%d of %d", 2, "%d of %d"},
        {"%n%d", 2, "%n%d"},
        {"%5d", 2, "%5d"},
        {"trailing %", 2, "trailing %"},
        {"%%d", 2, "%%d"},
    };
    for (auto& c : cases) {
        // The same text fills all three slots, so the result does not depend on which form the
        // count selects.
        CountFormats f = {c.fmt, c.fmt, c.fmt};
        EXPECT_EQ(format_count(f, c.n), c.want) << c.fmt;
    }
    EXPECT_EQ(format_count(kFiles, 0), "No Files ");
    EXPECT_EQ(format_count(kFiles, 1), "1 File ");
    EXPECT_EQ(format_count(kFiles, 2), "2 Files ");
    EXPECT_EQ(format_count({nullptr, nullptr, nullptr}, 2), "");
}

class DirListingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/lv-dirlisting-XXXXXX";
        // mkdtemp fills in the X's in place, so the template has to be a writable array.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
        for (const char* d : {"beta", "Alpha", ".cache"})
            ASSERT_EQ(mkdir((dir + d).c_str(), 0755), 0);
        for (const char* f : {"b.ras", "A.ras", "c.txt", ".hidden.ras", ".profile"})
            close(open((dir + f).c_str(), O_CREAT | O_WRONLY, 0644));
        ASSERT_EQ(symlink("beta", (dir + "link").c_str()), 0);
        ASSERT_EQ(symlink("nowhere", (dir + "dangling").c_str()), 0);
    }
    void TearDown() override { system(("rm -rf " + dir).c_str()); }
    std::string dir;
};

std::vector<std::string> names(const std::vector<DirListing::Entry>& v)
{
    std::vector<std::string> out;
    for (auto& e : v)
        out.push_back(e.name + (e.directory ? "/" : ""));
    return out;
}

TEST_F(DirListingFixture, SortsWithoutCaseAndHidesDotNames)
{
    DirListing l;
    ASSERT_EQ(l.read(dir, "*"), 0);
    // Links count as what they point to; a dangling one as a file.
    EXPECT_EQ(names(l.shown(false)), (std::vector<std::string>{"Alpha/", "beta/", "link/", "A.ras",
                                                               "b.ras", "c.txt", "dangling"}));
    EXPECT_EQ(l.hidden_directories(), 1);
    EXPECT_EQ(l.hidden_files(), 2);
    EXPECT_EQ(l.status(kDirs, kFiles, kHidden, false), "3 Directories, 4 Files (3 Hidden)");
    // With hidden names shown, .cache joins the 3 directories and the two dot files join the 4
    // files, which leaves nothing to report as hidden.
    EXPECT_EQ(l.status(kDirs, kFiles, kHidden, true), "4 Directories, 6 Files (None Hidden)");
    EXPECT_EQ(names(l.shown(true)).front(), ".cache/");
}

TEST_F(DirListingFixture, FilterAppliesToFilesOnly)
{
    DirListing l;
    ASSERT_EQ(l.read(dir, "*.ras"), 0);
    EXPECT_EQ(names(l.shown(false)),
              (std::vector<std::string>{"Alpha/", "beta/", "link/", "A.ras", "b.ras"}));
    // The 2 hidden are .cache, which the filter leaves alone, and .hidden.ras, so * also matches a
    // leading dot. .profile fails the filter and is not counted.
    EXPECT_EQ(l.status(kDirs, kFiles, kHidden, false), "3 Directories, 2 Files (2 Hidden)");
    ASSERT_EQ(l.read(dir, "*.none"), 0);
    EXPECT_EQ(l.status(kDirs, kFiles, kHidden, false), "3 Directories, No Files (1 Hidden)");
    // An empty filter lets every file through: 4 visible and 2 hidden, since files() holds both.
    ASSERT_EQ(l.read(dir, ""), 0);
    EXPECT_EQ(l.files().size(), 6u);
}

TEST_F(DirListingFixture, UnreadableDirectoryLeavesAnEmptyListing)
{
    DirListing l;
    // Fills the listing first, so that the failed read below has old entries to drop.
    ASSERT_EQ(l.read(dir, "*"), 0);
    EXPECT_EQ(l.read(dir + "missing/", "*"), -1);
    EXPECT_TRUE(l.shown(true).empty());
    EXPECT_EQ(l.status(kDirs, kFiles, kHidden, false), "No Directories, No Files (None Hidden)");
}

}  // namespace
