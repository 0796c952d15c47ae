/*
 * Checks how typed text becomes an absolute path and how paths are split. The resolve cases share
 * one current directory, /cur/dir/, and depend on the environment set by the fixture; the
 * splitting checks are plain string work and use no fixture.
 */
#include "widgets/PathText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class PathTextEnv : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("HOME", "/home/tester", 1);
        setenv("PICS", "/data/pics", 1);
        setenv("REL", "sub/dir", 1);
        setenv("TILDE", "~/shots", 1);
        // At 995 characters, adding /abc gives 999 and the variable is expanded; /abcdef gives
        // 1002 and it is not.
        setenv("LONG", std::string(995, 'x').c_str(), 1);
        // Removed in case the test run inherited it, as the case below needs it unset.
        unsetenv("UNSET_FOR_TEST");
    }
};

TEST_F(PathTextEnv, ResolvesTypedText)
{
    struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"name.ras", "/cur/dir/name.ras"},
        {"sub/", "/cur/dir/sub/"},
        {"/abs/x", "/abs/x"},
        {"~", "/home/tester"},
        {"~/a", "/home/tester/a"},
        {"~root/a", "/root/a"},
        {"$PICS/a.ras", "/data/pics/a.ras"},
        {"$PICS", "/data/pics"},
        {"$REL/a", "/cur/dir/sub/dir/a"},
        {"$TILDE/a", "/home/tester/shots/a"},
        // An unset variable is a name like any other, not an empty one
        // that would turn the text into a path from the root.
        {"$UNSET_FOR_TEST/a", "/cur/dir/$UNSET_FOR_TEST/a"},
        // 995 + "/abcdef" passes 1000: kept as typed, so it stays relative.
        {"$LONG/abcdef", "/cur/dir/$LONG/abcdef"},
        {"$LONG/abc", nullptr},
        {"../up", "/cur/up"},
        {"./x/../y", "/cur/dir/y"},
        {"/../../a", "/a"},
        {"//a///b/", "/a/b/"},
        {"..", "/cur/"},
        {"a/.", "/cur/dir/a/"},
        {"~nosuchuser-here/a", ""},
    };
    // A null want marks the case whose long expected path is built here. An empty want is a real
    // expectation: an unknown user's home gives no path at all.
    for (auto& c : cases) {
        std::string got = pathtext::resolve(c.text, "/cur/dir/");
        if (c.want)
            EXPECT_EQ(got, c.want) << c.text;
        else
            EXPECT_EQ(got, "/cur/dir/" + std::string(995, 'x') + "/abc") << c.text;
    }
}

TEST(PathText, Parts)
{
    EXPECT_EQ(pathtext::directory_part("/a/b/c.ras"), "/a/b/");
    EXPECT_EQ(pathtext::last_component("/a/b/c.ras"), "c.ras");
    // A trailing slash means a directory, so there is no last component, not "b".
    EXPECT_EQ(pathtext::last_component("/a/b/"), "");
    EXPECT_EQ(pathtext::as_directory("/a/b"), "/a/b/");
    EXPECT_EQ(pathtext::as_directory("/a/b//"), "/a/b/");
    EXPECT_TRUE(pathtext::has_pattern("*.ras"));
    EXPECT_TRUE(pathtext::has_pattern("shot?"));
    EXPECT_TRUE(pathtext::has_pattern("[ab].ras"));
    EXPECT_FALSE(pathtext::has_pattern("plain.ras"));
    // A leading ~ counts as absolute because it expands to a home directory; elsewhere it is an
    // ordinary character.
    EXPECT_TRUE(pathtext::is_absolute("~x"));
    EXPECT_FALSE(pathtext::is_absolute("x/~"));
}

}  // namespace
