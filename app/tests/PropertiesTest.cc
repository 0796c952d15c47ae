/*
 * Exercises the Properties store against a settings file in a scratch home directory, checking
 * what typed reads return and what a merging save leaves in the file. Tests write the file's text,
 * load it or set values in a store, save, then compare the raw bytes or load them into a fresh
 * store. The later tests copy a loaded file into another store and call settle, so that changes
 * made afterwards can be told from values that were already there. Others make the save meet a
 * missing directory, a lock held by another process and a full disk.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/Properties.h"
#include "tests/harness/ScratchHome.h"
#include "tests/harness/SmallDisk.h"

namespace {

// Points LUMENOVID_PASSWD at the scratch home's password file, so that a relative name such as
// .lumeno-defaults resolves inside that home and not in the home of whoever runs the tests.
class PropertiesFile : public ::testing::Test {
protected:
    void SetUp() override { setenv("LUMENOVID_PASSWD", home.passwd_file().c_str(), 1); }
    void TearDown() override { unsetenv("LUMENOVID_PASSWD"); }
    std::string file() const { return home.path() + "/.lumeno-defaults"; }
    // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
    // text is on disk before the next load.
    void write(const std::string& text) { std::ofstream(file()) << text; }
    std::string read()
    {
        std::ifstream in(file());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // GoogleTest builds a new fixture object for each test, so no settings file carries over from
    // one test to the next.
    harness::ScratchHome home;
};

TEST_F(PropertiesFile, TypedReadsAndDefaults)
{
    // The spellings matter: booleans and enum names are matched with their case, and the last
    // number is too big for an int.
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
    // The default is true here, yet the result is false: a value that is present but not spelled
    // "True" reads as false and does not fall back to the default.
    EXPECT_FALSE(p.getBoolean("LumenoVideo.Mirror", true));
    EXPECT_TRUE(p.getBoolean("LumenoVideo.Preview", false));
    EXPECT_FALSE(p.getBoolean("LumenoVideo.Pip", true));
    EXPECT_TRUE(p.getBoolean("LumenoVideo.Color", true));
    // "Enormous" is no zoom size, so the default 2 comes back, while "Half" is found at index 1.
    EXPECT_EQ(p.getEnum("LumenoVideo.PreviewZoomSize", ZoomSizeProps, 2), 2);
    EXPECT_EQ(p.getEnum("LumenoVideo.RemoteZoomSize", ZoomSizeProps, 2), 1);
    EXPECT_EQ(p.getEnum("LumenoVideo.ColorUsage", ColorUsageProps, 2), 2);
    EXPECT_EQ(p.getInteger("LumenoVideo.Brightness", 30), 44);
    // 99999999999999 is held at the largest int, 2147483647; the default 10 is for a missing key.
    EXPECT_EQ(p.getInteger("LumenoVideo.MotionSpeed", 10), 2147483647);
    EXPECT_EQ(p.getInteger("LumenoVideo.Missing", 10), 10);
    EXPECT_STREQ(p.getString("LumenoVideo.PipLocation", "0+0"), "0+0");
    // Keys are found under their exact name only.
    EXPECT_EQ(p.getInteger("Other.Brightness", 30), 30);

    // An index outside the table leaves the stored value alone: after 17 the setting still reads
    // as 1, "Half". Index 3 is valid and is stored by its name, "Double".
    p.setEnum("LumenoVideo.RemoteZoomSize", ZoomSizeProps, 17);
    EXPECT_EQ(p.getEnum("LumenoVideo.RemoteZoomSize", ZoomSizeProps, 2), 1);
    p.setEnum("LumenoVideo.RemoteZoomSize", ZoomSizeProps, 3);
    EXPECT_STREQ(p.getString("LumenoVideo.RemoteZoomSize", ""), "Double");
}

TEST_F(PropertiesFile, PathFollowsThePasswordEntry)
{
    EXPECT_EQ(Properties::pathName("/abs/file"), "/abs/file");
    EXPECT_EQ(Properties::pathName(".lumeno-defaults"), home.path() + "/.lumeno-defaults");
    // With an empty home directory the name comes back unchanged, so it is then relative to the
    // working directory.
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
    // A leading space, a backslash and a newline would each be lost or misread if written raw, so
    // this value shows that the save escapes what the load undoes.
    p.setString("LumenoVideo.Odd", " lead\\back\nline");
    ASSERT_EQ(p.saveMerge(".lumeno-defaults"), 0);

    Properties back;
    back.load(".lumeno-defaults");
    EXPECT_STREQ(back.getString("OtherApp.Volume", ""), "7");
    // The line "*font" binds loosely, so it answers for font under any program name.
    EXPECT_STREQ(back.getString("Any.font", ""), "fixed");
    EXPECT_FALSE(back.getBoolean("LumenoVideo.Mirror", true));
    EXPECT_EQ(back.getInteger("LumenoVideo.Brightness", 0), 40);
    EXPECT_STREQ(back.getString("LumenoVideo.Odd", ""), " lead\\back\nline");
    EXPECT_NE(read().find("LumenoVideo.Brightness:\t40\n"), std::string::npos) << read();

    // The store still holds its own settings after the save.
    EXPECT_EQ(p.getInteger("LumenoVideo.Brightness", 0), 40);
    // The save merges into the file, not into the store: the other program's key stays unknown
    // here and the null default is returned.
    EXPECT_EQ(p.getString("OtherApp.Volume", nullptr), nullptr);

    // A second save by another store keeps the first one's keys.
    Properties q;
    // This store never loaded the file, so keys it does not hold must survive from the file
    // itself.
    q.setInteger("LumenoVideo.MotionSpeed", 15);
    ASSERT_EQ(q.saveMerge(".lumeno-defaults"), 0);
    Properties again;
    again.load(".lumeno-defaults");
    EXPECT_EQ(again.getInteger("LumenoVideo.Brightness", 0), 40);
    EXPECT_EQ(again.getInteger("LumenoVideo.MotionSpeed", 0), 15);
    EXPECT_STREQ(again.getString("OtherApp.Volume", ""), "7");
}

// Brightness is in both places and the file's 50 replaces 10; MotionSpeed is missing from the
// file, so the store's 5 stays.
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
    // The pipe tells the parent that the lock is held; without it the save could run before the
    // child has locked the file.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // A process does not conflict with its own fcntl locks, so the holder has to be another
    // process.
    pid_t child = fork();
    if (child == 0) {
        int fd = open(file().c_str(), O_RDWR);
        // Start and length stay zero, which with SEEK_SET locks the whole file.
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_SETLK, &fl) < 0)
            _exit(1);
        char c = 1;
        if (::write(ready[1], &c, 1) != 1)
            _exit(1);
        // Three seconds outlast the 2.9 allowed below, so a save that waited for the release would
        // be noticed. The lock goes when the child exits.
        sleep(3);
        _exit(0);
    }
    // With the parent's write end closed, the read below returns 0 if the child exits early,
    // instead of blocking forever.
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "child could not take the lock";
    close(ready[0]);

    Properties p;
    p.setInteger("LumenoVideo.Brightness", 40);
    auto t0 = std::chrono::steady_clock::now();
    // The save succeeds although the lock is still held: after about two seconds it goes ahead
    // without it.
    EXPECT_EQ(p.saveMerge(".lumeno-defaults"), 0);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(waited, 1.8);
    EXPECT_LT(waited, 2.9) << "the save waited for the other process";
    waitpid(child, nullptr, 0);
    std::string text = read();
    EXPECT_NE(text.find("LumenoVideo.Brightness:\t40"), std::string::npos);
    EXPECT_NE(text.find("OtherApp.Volume: 7\n"), std::string::npos) << "another's line changed";
}

// A file kept by hand: comments, an include, other programs' lines, odd
// spacing, a continued value, no newline at the end.
const char kHandKept[] =
    "! my settings\n"
    "#include \"shared-defaults\"\n"
    "\n"
    "OtherApp.Volume:   7\n"
    "  LumenoVideo.Mirror :\tTrue\n"
    "LumenoVideo.Brightness: 44\n"
    "*font: fixed\n"
    "LumenoVideo.Unknown: keep\n"
    "# another comment\n"
    "OtherApp.Path: /a\\\n"
    "/b\n"
    "LumenoVideo.MotionSpeed: 12";
// These two settings have no line in kHandKept, so they reach the program through the include
// alone.
const char kShared[] =
    "LumenoVideo.ColorUsage: Low\n"
    "LumenoVideo.Resolution: High\n";

// text with its one from replaced by to.
std::string with(std::string text, const std::string& from, const std::string& to)
{
    // If the text is not found, the result is a message that matches no file, so a mistyped
    // expectation fails and says why.
    size_t at = text.find(from);
    return at == std::string::npos ? "(" + from + " not in the text)"
                                   : text.replace(at, from.size(), to);
}

// The program's stores after a start: every setting it keeps, read from
// the file and copied in, defaults for the missing ones.
void load_as_the_program(Properties& store)
{
    Properties file;
    file.load(".lumeno-defaults");
    store.setBoolean("LumenoVideo.Mirror", file.getBoolean("LumenoVideo.Mirror", true));
    store.setBoolean("LumenoVideo.Pip", file.getBoolean("LumenoVideo.Pip", false));
    store.setInteger("LumenoVideo.Brightness", file.getInteger("LumenoVideo.Brightness", 30));
    store.setInteger("LumenoVideo.MotionSpeed", file.getInteger("LumenoVideo.MotionSpeed", 10));
    store.setEnum("LumenoVideo.ColorUsage", ColorUsageProps,
                  file.getEnum("LumenoVideo.ColorUsage", ColorUsageProps, 2));
    store.setEnum("LumenoVideo.Resolution", ResolutionProps,
                  file.getEnum("LumenoVideo.Resolution", ResolutionProps, 2));
    // Values held at this point count as unchanged in a later save, so settle has to follow the
    // copying above.
    store.settle();
}

// After a save only the lines of the settings changed in the session
// differ, in place; a setting never stored is added; what an included
// file gives is not copied in unless it was changed.
TEST_F(PropertiesFile, ASaveChangesOnlyTheLinesOfChangedSettings)
{
    struct Case {
        const char* what;
        // Applied in order, so one key may appear twice, as Brightness does with 40 and then 44.
        std::vector<std::pair<const char*, const char*>> changes;
        std::string want;
    } cases[] = {
        {"nothing changed: only the setting missing everywhere is added",
         {},
         std::string(kHandKept) + "\nLumenoVideo.Pip:\tFalse\n"},
        {"changed in place, spacing and the missing newline kept",
         {{"LumenoVideo.Mirror", "False"}, {"LumenoVideo.MotionSpeed", "15"}},
         with(with(kHandKept, "Mirror :\tTrue\n", "Mirror :\tFalse\n"), "MotionSpeed: 12",
              "MotionSpeed: 15") +
             "\nLumenoVideo.Pip:\tFalse\n"},
        {"set to what it was: no change",
         {{"LumenoVideo.Brightness", "40"}, {"LumenoVideo.Brightness", "44"}},
         std::string(kHandKept) + "\nLumenoVideo.Pip:\tFalse\n"},
        {"an included setting changed goes into the user's file",
         {{"LumenoVideo.ColorUsage", "High"}},
         std::string(kHandKept) + "\nLumenoVideo.ColorUsage:\tHigh\nLumenoVideo.Pip:\tFalse\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(kHandKept);
        std::ofstream(home.path() + "/shared-defaults") << kShared;
        Properties store;
        load_as_the_program(store);
        EXPECT_STREQ(store.getString("LumenoVideo.ColorUsage", ""), "Low") << "include not read";
        for (const auto& ch : c.changes)
            store.setString(ch.first, ch.second);
        ASSERT_EQ(store.saveMerge(".lumeno-defaults"), 0);
        EXPECT_EQ(read(), c.want);
        std::ifstream shared(home.path() + "/shared-defaults");
        std::stringstream ss;
        ss << shared.rdbuf();
        EXPECT_EQ(ss.str(), kShared);
        // And the next start reads what this one left.
        Properties back;
        back.load(".lumeno-defaults");
        // Building the map keeps the first of two equal keys, so the loop below overwrites it with
        // the last value, 44 for Brightness.
        std::map<std::string, std::string> last(c.changes.begin(), c.changes.end());
        for (const auto& ch : c.changes)
            last[ch.first] = ch.second;
        for (const auto& ch : last)
            EXPECT_EQ(back.getString(ch.first.c_str(), ""), ch.second) << ch.first;
        // The backslash at the line's end joins "/a" and "/b" into one value.
        EXPECT_STREQ(back.getString("OtherApp.Path", ""), "/a/b");
    }
}

// An include after a setting's own line wins over that line: a change
// is then added at the end, where it wins in turn.
TEST_F(PropertiesFile, AChangeOutlivesAnIncludeThatComesAfterIt)
{
    // The include sets False, so both cases load as False whatever the user's own line says. In
    // the first, that line already reads True, yet setting True is still a change.
    struct Case {
        const char* mine;
        const char* set;
    } cases[] = {{"True", "True"}, {"False", "True"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mine);
        const std::string text =
            std::string("LumenoVideo.Mirror: ") + c.mine + "\n#include \"later\"\n";
        write(text);
        std::ofstream(home.path() + "/later") << "LumenoVideo.Mirror: False\n";
        Properties store;
        load_as_the_program(store);
        EXPECT_FALSE(store.getBoolean("LumenoVideo.Mirror", true));
        ASSERT_EQ(store.saveMerge(".lumeno-defaults"), 0);
        std::string saved = read();
        // Settings missing everywhere are added after the original text, so only the beginning is
        // compared, and Mirror must not appear in what follows.
        EXPECT_EQ(saved.compare(0, text.size(), text), 0) << saved;
        EXPECT_EQ(saved.find("Mirror", text.size()), std::string::npos)
            << "the included value was copied in: " << saved;
        store.setString("LumenoVideo.Mirror", c.set);
        ASSERT_EQ(store.saveMerge(".lumeno-defaults"), 0);
        Properties back;
        back.load(".lumeno-defaults");
        EXPECT_TRUE(back.getBoolean("LumenoVideo.Mirror", false)) << read();
    }
}

// On a full disk the save fails and the old file is whole.
TEST_F(PropertiesFile, AFullDiskLeavesTheFileAsItWas)
{
    harness::SmallDisk disk(64 * 1024);
    if (!disk.available())
        GTEST_SKIP() << "no small disk: " << disk.why();
    // Moves the home onto the small disk, so the relative name given to saveMerge resolves there.
    home.set_home(disk.path());
    std::string path = disk.file(".lumeno-defaults");
    std::string old = "! mine\nLumenoVideo.Mirror: True\n";
    std::ofstream(path) << old;
    chmod(path.c_str(), 0600);
    ASSERT_TRUE(disk.fill(0));
    Properties store;
    store.setBoolean("LumenoVideo.Mirror", false);
    // The old file is 32 bytes long; a value of 20000 characters cannot fit into the space it
    // already occupies.
    store.setString("LumenoVideo.Long", std::string(20000, 'x').c_str());
    EXPECT_EQ(store.saveMerge(".lumeno-defaults"), -1);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), old);
    // The failed save must leave no temporary file behind.
    EXPECT_EQ(disk.names(), std::vector<std::string>{".lumeno-defaults"});
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions, which must still be those set
    // before the save.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
