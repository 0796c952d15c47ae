/*
 * Checks file replacement against a real scratch directory in /tmp, judging it by the names,
 * contents and permission bits left on disk. The fixture makes a new directory and fixes the umask
 * before each test, then restores the mask and empties the directory. Two tests replace a file
 * through the fixture's one-call helper, while the other two drive the object step by step to see
 * it fail or stop short.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "util/ReplaceFile.h"

namespace {

class ReplaceFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/lv-replace-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The umask belongs to the whole process, so it is saved here and put back in TearDown;
        // otherwise one test's mask would reach the next.
        old_mask = umask(022);
    }
    void TearDown() override
    {
        umask(old_mask);
        for (const std::string& n : names())
            unlink((dir + "/" + n).c_str());
        rmdir(dir.c_str());
    }
    std::set<std::string> names()
    {
        std::set<std::string> out;
        if (DIR* d = opendir(dir.c_str())) {
            // Leaves out "." and ".." but keeps names such as ".x", so a hidden temporary would
            // still be counted by the tests and removed by TearDown.
            while (struct dirent* e = readdir(d))
                if (e->d_name[0] != '.' || (e->d_name[1] && e->d_name[1] != '.'))
                    out.insert(e->d_name);
            closedir(d);
        }
        return out;
    }
    std::string read(const std::string& name)
    {
        std::ifstream in(dir + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    unsigned mode(const std::string& name)
    {
        struct stat st;
        // Keeps the setuid, setgid and sticky bits along with the permissions; 0 stands for a file
        // that cannot be examined.
        return stat((dir + "/" + name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    bool write(const std::string& name, const std::string& text)
    {
        util::ReplaceFile f;
        return f.open((dir + "/" + name).c_str()) && f.write(text.data(), text.size()) &&
               f.commit();
    }

    std::string dir;
    mode_t old_mask = 0;
};

// A new file gets what a plain create would under the mask; a replaced
// one keeps its own bits.
TEST_F(ReplaceFileTest, ModesAreThoseOfANewOrTheOldFile)
{
    struct Case {
        mode_t mask;
        int old_mode;  // -1: no old file
        unsigned want;
    } cases[] = {
        {022, -1, 0644}, {077, -1, 0600}, {002, -1, 0664}, {022, 0600, 0600}, {077, 0664, 0664}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mask << " " << c.old_mode);
        unlink((dir + "/f").c_str());
        if (c.old_mode >= 0) {
            std::ofstream(dir + "/f") << "old";
            // Set by chmod because the mode of a created file is cut by the umask, while chmod's
            // is not.
            chmod((dir + "/f").c_str(), c.old_mode);
        }
        umask(c.mask);
        EXPECT_EQ(util::ReplaceFile::current_umask(), c.mask);
        ASSERT_TRUE(write("f", "new"));
        EXPECT_EQ(mode("f"), c.want);
        EXPECT_EQ(read("f"), "new");
        EXPECT_EQ(names(), std::set<std::string>{"f"});
    }
}

TEST_F(ReplaceFileTest, NothingChangesUntilTheCommitAndAnAbandonLeavesNoTrace)
{
    std::ofstream(dir + "/f") << "old";
    {
        util::ReplaceFile f;
        ASSERT_TRUE(f.open((dir + "/f").c_str()));
        ASSERT_TRUE(f.write("new", 3));
        EXPECT_EQ(read("f"), "old");
        EXPECT_EQ(names().size(), 2u) << "the temporary lies beside the target";
        // An error reported from outside must stick: the later write and commit both refuse, and
        // the first reason is still there to read.
        f.fail(ENOSPC);
        EXPECT_FALSE(f.write("more", 4));
        EXPECT_FALSE(f.commit());
        EXPECT_EQ(f.error(), ENOSPC);
    }
    EXPECT_EQ(read("f"), "old");
    EXPECT_EQ(names(), std::set<std::string>{"f"});
    {
        // This time nothing fails; leaving the scope without a commit must be enough to drop the
        // temporary.
        util::ReplaceFile f;
        ASSERT_TRUE(f.open((dir + "/f").c_str()));
        ASSERT_TRUE(f.write("new", 3));
    }
    EXPECT_EQ(read("f"), "old") << "not committed";
    EXPECT_EQ(names(), std::set<std::string>{"f"});
}

TEST_F(ReplaceFileTest, ALinkStaysALinkToTheNewFile)
{
    std::ofstream(dir + "/real") << "old";
    // The target is relative, so it resolves against the link's own directory, not the working
    // directory.
    ASSERT_EQ(symlink("real", (dir + "/link").c_str()), 0);
    ASSERT_TRUE(write("link", "new"));
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report a regular file.
    ASSERT_EQ(lstat((dir + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read("real"), "new");
    EXPECT_EQ(names(), (std::set<std::string>{"link", "real"}));
}

TEST_F(ReplaceFileTest, AMissingDirectoryFailsWithItsReason)
{
    util::ReplaceFile f;
    EXPECT_FALSE(f.open((dir + "/no/such").c_str()));
    EXPECT_EQ(f.error(), ENOENT);
    EXPECT_FALSE(f.commit());
}

}  // namespace
