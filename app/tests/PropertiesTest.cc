#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/Properties.h"
#include "tests/harness/ScratchHome.h"

namespace {

class PropertiesFile : public ::testing::Test {
protected:
    void SetUp() override { setenv("LUMENOVID_PASSWD", home.passwd_file().c_str(), 1); }
    void TearDown() override { unsetenv("LUMENOVID_PASSWD"); }
    std::string file() const { return home.path() + "/.lumeno-defaults"; }
    void write(const std::string& text) { std::ofstream(file()) << text; }
    std::string read()
    {
        std::ifstream in(file());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    harness::ScratchHome home;
};

TEST_F(PropertiesFile, TypedReadsAndDefaults)
{
    write(
        "LumenoVideo.Mirror: true\n"
        "LumenoVideo.Preview: True\n"
        "LumenoVideo.Pip: TRUE\n"
        "LumenoVideo.PreviewZoomSize: Enormous\n"
        "LumenoVideo.RemoteZoomSize: Half\n"
        "LumenoVideo.ColorUsage: low\n"
        "LumenoVideo.Brightness: 44\n"
        "LumenoVideo.MotionSpeed: 99999999999999\n");
    Properties p;
    p.load(".lumeno-defaults");
    EXPECT_FALSE(p.getBoolean("LumenoVideo.Mirror", true));
    EXPECT_TRUE(p.getBoolean("LumenoVideo.Preview", false));
    EXPECT_FALSE(p.getBoolean("LumenoVideo.Pip", true));
    EXPECT_TRUE(p.getBoolean("LumenoVideo.Color", true));
    EXPECT_EQ(p.getEnum("LumenoVideo.PreviewZoomSize", ZoomSizeProps, 2), 2);
    EXPECT_EQ(p.getEnum("LumenoVideo.RemoteZoomSize", ZoomSizeProps, 2), 1);
    EXPECT_EQ(p.getEnum("LumenoVideo.ColorUsage", ColorUsageProps, 2), 2);
    EXPECT_EQ(p.getInteger("LumenoVideo.Brightness", 30), 44);
    EXPECT_EQ(p.getInteger("LumenoVideo.MotionSpeed", 10), 2147483647);
    EXPECT_EQ(p.getInteger("LumenoVideo.Missing", 10), 10);
    EXPECT_STREQ(p.getString("LumenoVideo.PipLocation", "0+0"), "0+0");
    // Keys are found under their exact name only.
    EXPECT_EQ(p.getInteger("Other.Brightness", 30), 30);

    p.setEnum("LumenoVideo.RemoteZoomSize", ZoomSizeProps, 17);
    EXPECT_EQ(p.getEnum("LumenoVideo.RemoteZoomSize", ZoomSizeProps, 2), 1);
    p.setEnum("LumenoVideo.RemoteZoomSize", ZoomSizeProps, 3);
    EXPECT_STREQ(p.getString("LumenoVideo.RemoteZoomSize", ""), "Double");
}

TEST_F(PropertiesFile, PathFollowsThePasswordEntry)
{
    EXPECT_EQ(Properties::pathName("/abs/file"), "/abs/file");
    EXPECT_EQ(Properties::pathName(".lumeno-defaults"), home.path() + "/.lumeno-defaults");
    home.set_home("");
    EXPECT_EQ(Properties::pathName(".lumeno-defaults"), ".lumeno-defaults");
}

TEST_F(PropertiesFile, SaveMergesAndKeepsTheStore)
{
    write(
        "OtherApp.Volume: 7\n"
        "LumenoVideo.Mirror: True\n"
        "*font: fixed\n");
    Properties p;
    p.setBoolean("LumenoVideo.Mirror", false);
    p.setInteger("LumenoVideo.Brightness", 40);
    p.setString("LumenoVideo.Odd", " lead\\back\nline");
    ASSERT_EQ(p.saveMerge(".lumeno-defaults"), 0);

    Properties back;
    back.load(".lumeno-defaults");
    EXPECT_STREQ(back.getString("OtherApp.Volume", ""), "7");
    EXPECT_STREQ(back.getString("Any.font", ""), "fixed");
    EXPECT_FALSE(back.getBoolean("LumenoVideo.Mirror", true));
    EXPECT_EQ(back.getInteger("LumenoVideo.Brightness", 0), 40);
    EXPECT_STREQ(back.getString("LumenoVideo.Odd", ""), " lead\\back\nline");
    EXPECT_NE(read().find("LumenoVideo.Brightness:\t40\n"), std::string::npos) << read();

    // The store still holds its own settings after the save.
    EXPECT_EQ(p.getInteger("LumenoVideo.Brightness", 0), 40);
    EXPECT_EQ(p.getString("OtherApp.Volume", nullptr), nullptr);

    // A second save by another store keeps the first one's keys.
    Properties q;
    q.setInteger("LumenoVideo.MotionSpeed", 15);
    ASSERT_EQ(q.saveMerge(".lumeno-defaults"), 0);
    Properties again;
    again.load(".lumeno-defaults");
    EXPECT_EQ(again.getInteger("LumenoVideo.Brightness", 0), 40);
    EXPECT_EQ(again.getInteger("LumenoVideo.MotionSpeed", 0), 15);
    EXPECT_STREQ(again.getString("OtherApp.Volume", ""), "7");
}

TEST_F(PropertiesFile, LoadMergesWithTheFileWinning)
{
    write("LumenoVideo.Brightness: 50\n");
    Properties p;
    p.setInteger("LumenoVideo.Brightness", 10);
    p.setInteger("LumenoVideo.MotionSpeed", 5);
    p.load(".lumeno-defaults");
    EXPECT_EQ(p.getInteger("LumenoVideo.Brightness", 0), 50);
    EXPECT_EQ(p.getInteger("LumenoVideo.MotionSpeed", 0), 5);
}

TEST_F(PropertiesFile, UnwritableFileFailsAndKeepsTheStore)
{
    Properties p;
    p.setInteger("LumenoVideo.Brightness", 40);
    EXPECT_EQ(p.saveMerge("/nonexistent-dir/.lumeno-defaults"), -1);
    EXPECT_EQ(p.getInteger("LumenoVideo.Brightness", 0), 40);
}

TEST_F(PropertiesFile, LockHeldElsewhereDelaysTheSaveByTwoSeconds)
{
    write("OtherApp.Volume: 7\n");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        int fd = open(file().c_str(), O_RDWR);
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_SETLK, &fl) < 0)
            _exit(1);
        char c = 1;
        if (::write(ready[1], &c, 1) != 1)
            _exit(1);
        sleep(3);
        _exit(0);
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "child could not take the lock";
    close(ready[0]);

    Properties p;
    p.setInteger("LumenoVideo.Brightness", 40);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(p.saveMerge(".lumeno-defaults"), 0);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(waited, 1.8);
    EXPECT_LT(waited, 2.9) << "the save waited for the other process";
    waitpid(child, nullptr, 0);
    std::string text = read();
    EXPECT_NE(text.find("LumenoVideo.Brightness:\t40"), std::string::npos);
    EXPECT_NE(text.find("OtherApp.Volume:\t7"), std::string::npos);
}

}  // namespace
