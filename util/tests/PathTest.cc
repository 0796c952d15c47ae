/*
 * Checks the path search, link resolution and path editing of util against real files. Before a
 * PathSearch test the fixture builds a small tree: an executable bin/tool, a plain bin/data and a
 * directory named other/tool. Tests change PATH and LV_SEARCH freely, because the guards put both
 * back when the fixture is destroyed. The last two tests need no tree, and SetEnv brings its own
 * guard.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/harness/ScratchHome.h"
#include "util/Path.h"

namespace {

// Saves an environment variable and puts it back afterwards.
class EnvGuard {
public:
    // The name is kept as a pointer, so it must outlive the guard; the callers here pass literals.
    explicit EnvGuard(const char* name) : name_(name)
    {
        const char* v = getenv(name);
        // Keeps an unset variable apart from an empty one, so that unset is restored as unset.
        had_ = v != nullptr;
        if (had_)
            value_ = v;
    }
    ~EnvGuard()
    {
        if (had_)
            setenv(name_, value_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    std::string value_;
};

class PathSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = scratch.path();
        mkdir((root + "/bin").c_str(), 0755);
        mkdir((root + "/other").c_str(), 0755);
        make_file(root + "/bin/tool", 0755);
        make_file(root + "/bin/data", 0644);
        mkdir((root + "/other/tool").c_str(), 0755);  // a directory, executable bits set
    }
    static void make_file(const std::string& p, mode_t mode)
    {
        int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, mode);
        ASSERT_GE(fd, 0);
        close(fd);
        // open's mode is reduced by the umask: under 077, 0755 would become 0700. chmod sets the
        // exact bits.
        chmod(p.c_str(), mode);
    }
    harness::ScratchHome scratch;
    std::string root;
    EnvGuard path_guard{"PATH"};
    EnvGuard var_guard{"LV_SEARCH"};
    char out[4096];
};

TEST_F(PathSearch, NameWithSlashIsTestedDirectly)
{
    // With the variable unset, success shows that a name with a slash does not consult the list.
    unsetenv("LV_SEARCH");
    std::string p = root + "/bin/tool";
    EXPECT_EQ(util::find_in_path("LV_SEARCH", p.c_str(), util::kExecFile, out, sizeof out), 0);
    EXPECT_EQ(std::string(out), p);
    std::string d = root + "/bin/data";
    // Mode 0644 lacks the owner's execute bit but has the read bit, so only the second mask fits.
    EXPECT_EQ(util::find_in_path("LV_SEARCH", d.c_str(), util::kExecFile, out, sizeof out), -1);
    EXPECT_EQ(util::find_in_path("LV_SEARCH", d.c_str(), util::kReadFile, out, sizeof out), 0);
}

TEST_F(PathSearch, UnsetVariableLeavesBufferAlone)
{
    unsetenv("LV_SEARCH");
    std::strcpy(out, "untouched");
    EXPECT_EQ(util::find_in_path("LV_SEARCH", "tool", util::kExecFile, out, sizeof out), -1);
    EXPECT_EQ(util::find_in_path(nullptr, "tool", util::kExecFile, out, sizeof out), -1);
    EXPECT_STREQ(out, "untouched");
}

TEST_F(PathSearch, EmptyAndRelativeEntriesAreSkipped)
{
    // A tool in the working directory must not be picked up through an
    // empty entry or ".".
    ASSERT_EQ(chdir((root + "/bin").c_str()), 0);
    for (const char* list : {"", ":", ".", "bin", "::."}) {
        setenv("LV_SEARCH", list, 1);
        EXPECT_EQ(util::find_in_path("LV_SEARCH", "tool", util::kExecFile, out, sizeof out), -1)
            << "list '" << list << "'";
    }
    // Skipped entries do not end the search: the absolute entry behind them is still reached.
    std::string good = std::string("::.:") + root + "/bin";
    setenv("LV_SEARCH", good.c_str(), 1);
    EXPECT_EQ(util::find_in_path("LV_SEARCH", "tool", util::kExecFile, out, sizeof out), 1);
    EXPECT_EQ(std::string(out), root + "/bin/tool");
    // The working directory belongs to the whole process and no guard restores it, so later tests
    // would otherwise start inside this tree.
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(PathSearch, RegularFileTypeIsRequired)
{
    // other/tool is a directory with execute bits: skipped, bin/tool found.
    std::string list = root + "/other:" + root + "/bin";
    setenv("PATH", list.c_str(), 1);
    EXPECT_EQ(util::which("tool", util::kExecFile, out, sizeof out), 1);
    EXPECT_EQ(std::string(out), root + "/bin/tool");
    // A symbolic link's own mode must not pass for a regular file.
    ASSERT_EQ(symlink("/nonexistent/target", (root + "/other/dangling").c_str()), 0);
    // bin is left out, so only the dangling link can answer.
    setenv("PATH", (root + "/other").c_str(), 1);
    EXPECT_EQ(util::which("dangling", util::kExecFile, out, sizeof out), -1);
    // The type must be compared as a whole. S_IFLNK (0120000) and S_IFSOCK (0140000) both contain
    // the S_IFREG bit (0100000), so a plain test for the mask's bits would accept them.
    EXPECT_FALSE(util::mode_fits(S_IFLNK | 0777, util::kExecFile));
    EXPECT_FALSE(util::mode_fits(S_IFSOCK | 0777, util::kExecFile));
    EXPECT_TRUE(util::mode_fits(S_IFREG | 0700, util::kExecFile));
}

TEST_F(PathSearch, TooSmallBufferFails)
{
    setenv("LV_SEARCH", (root + "/bin").c_str(), 1);
    // "/bin/tool" alone is 9 characters, so no result can fit in 8 bytes.
    char small[8];
    EXPECT_EQ(util::find_in_path("LV_SEARCH", "tool", util::kExecFile, small, sizeof small), -1);
}

TEST_F(PathSearch, LinksAreFollowedUpToTheLimit)
{
    // link0 -> tool, linkN -> link(N-1): linkN is N+1 links away.
    std::string prev = "tool";
    // Makes link0 to link20, one more than the limit allows. The targets are bare names, which
    // resolve against the link's own directory.
    for (int i = 0; i <= util::kMaxLinks; ++i) {
        std::string name = "link" + std::to_string(i);
        ASSERT_EQ(symlink(prev.c_str(), (root + "/bin/" + name).c_str()), 0);
        prev = name;
    }
    struct stat st;
    // link19 is exactly 20 links away from tool and still resolves; link20 is 21 away and fails.
    std::string p = root + "/bin/link" + std::to_string(util::kMaxLinks - 1);
    std::strcpy(out, p.c_str());
    EXPECT_EQ(util::pstat(out, sizeof out, &st), 0);
    EXPECT_EQ(std::string(out), root + "/bin/tool");
    EXPECT_TRUE(S_ISREG(st.st_mode));

    p = root + "/bin/link" + std::to_string(util::kMaxLinks);
    std::strcpy(out, p.c_str());
    EXPECT_EQ(util::pstat(out, sizeof out, &st), -1);

    // An absolute target replaces the whole path.
    ASSERT_EQ(symlink((root + "/bin/tool").c_str(), (root + "/other/abs").c_str()), 0);
    // pstat rewrites its buffer, so out is filled anew before each call.
    std::strcpy(out, (root + "/other/abs").c_str());
    EXPECT_EQ(util::pstat(out, sizeof out, &st), 0);
    EXPECT_EQ(std::string(out), root + "/bin/tool");
}

TEST(PathNames, DirnameAndModbasename)
{
    // The slash is kept for a file in the root, where cutting at it would leave an empty string.
    EXPECT_EQ(util::dirname("/lumenovid"), "/");
    EXPECT_EQ(util::dirname("/usr/bin/lumenovid"), "/usr/bin");
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(util::dirname("bin/lumenovid"), std::string(cwd) + "/bin");

    char buf[64] = "/opt/lumeno/bin/lumenovid";
    // The edit is purely textual: ".." stays in the result and nothing is looked up on disk.
    EXPECT_STREQ(util::modbasename(buf, sizeof buf, "../../share/lumeno-defaults"),
                 "/opt/lumeno/bin/../../share/lumeno-defaults");
    char bare[32] = "lumenovid";
    EXPECT_STREQ(util::modbasename(bare, sizeof bare, "x"), "x");
    // "/a/" and the new name make 18 characters plus the NUL, too many for 16, and the old text
    // must survive the refusal.
    char tight[16] = "/a/b";
    EXPECT_EQ(util::modbasename(tight, sizeof tight, "a-name-too-long"), nullptr);
    EXPECT_STREQ(tight, "/a/b");
}

TEST(SetEnv, PutsOwnDirectoryOnPathOnce)
{
    EnvGuard guard("PATH");
    char exe[4096];
    ASSERT_EQ(util::self_exe_path(exe, sizeof exe), 0);
    std::string dir = util::dirname(exe);

    setenv("PATH", "/usr/bin:/bin", 1);
    // The argument does not matter here: the directory expected is the one self_exe_path reports.
    EXPECT_EQ(util::set_env("anything"), 0);
    EXPECT_EQ(std::string(getenv("PATH")), dir + ":/usr/bin:/bin");
    // The second call finds the directory already listed and must not add it again.
    EXPECT_EQ(util::set_env("anything"), 0);
    EXPECT_EQ(std::string(getenv("PATH")), dir + ":/usr/bin:/bin");

    // Without PATH the current directory is not added.
    unsetenv("PATH");
    EXPECT_EQ(util::set_env("anything"), 0);
    // No colon may follow, as it would leave an empty entry, which stands for the current
    // directory.
    EXPECT_EQ(std::string(getenv("PATH")), dir);
}

}  // namespace
