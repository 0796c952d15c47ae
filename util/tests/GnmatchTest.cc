#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "util/Gnmatch.h"

namespace {

struct Case {
    const char* subject;
    const char* pattern;
    int n;  // -1: whole subject
    int want;
};

const Case kCases[] = {
    // Literals, ? and *.
    {"host", "host", -1, 1},
    {"host", "hos", -1, 0},
    {"hos", "host", -1, 0},
    {"host", "h?st", -1, 1},
    {"hst", "h?st", -1, 0},
    {"", "*", -1, 1},
    {"", "?", -1, 0},
    {"abc", "***", -1, 1},
    {"abc", "a**c", -1, 1},
    {"abc", "*c", -1, 1},
    {"abcbc", "*bc", -1, 1},
    {"abcbd", "*bc", -1, 0},
    {"a.b.c", "*.*.*", -1, 1},
    {"a.b", "*.*.*", -1, 0},
    // Case folding applies to the subject only.
    {"Lab.Example.COM", "*.example.com", -1, 1},
    {"lab.example.com", "*.EXAMPLE.COM", -1, 0},
    {"LAB", "[a-z]ab", -1, 1},
    // Bracket classes.
    {"b", "[abc]", -1, 1},
    {"d", "[abc]", -1, 0},
    {"d", "[!abc]", -1, 1},
    {"a", "[!abc]", -1, 0},
    {"5", "[0-9]", -1, 1},
    {"x", "[0-9]", -1, 0},
    {"]", "[]a]", -1, 1},
    {"]", "[!]a]", -1, 0},
    {"-", "[-a]", -1, 1},
    {"-", "[a-]", -1, 1},
    {"b", "[a-]", -1, 0},
    {"]", "[\\]]", -1, 1},
    {"", "[a]", -1, 0},
    // Escapes.
    {"*", "\\*", -1, 1},
    {"a", "\\*", -1, 0},
    {"?", "\\?", -1, 1},
    // Malformed patterns stand for themselves and never read past the end.
    {"[", "[", -1, 1},
    {"[ab", "[ab", -1, 1},
    {"a", "[ab", -1, 0},
    {"x\\", "x\\", -1, 1},
    {"x", "x\\", -1, 0},
    {"[!", "[!", -1, 1},
    // The length bound: the subject ends after n characters.
    {"example.com", "example", 7, 1},
    {"example.com", "example.com", 7, 0},
    {"anything", "*", 0, 1},
    {"anything", "?", 0, 0},
    {"anything", "", 0, 1},
    {"ab", "ab", 50, 1},
    {"ab", "a", -5, 0},
};

TEST(Gnmatch, TableOfCases)
{
    for (const Case& c : kCases) {
        int n = c.n == -1 ? static_cast<int>(std::string(c.subject).size()) : c.n;
        EXPECT_EQ(util::gnmatch(c.subject, c.pattern, n), c.want)
            << "subject '" << c.subject << "' pattern '" << c.pattern << "' n " << c.n;
    }
}

TEST(Gnmatch, SubjectIsNotReadPastN)
{
    // No terminating NUL inside the bound: only n bytes may be touched.
    char buf[4] = {'A', 'b', 'c', 'd'};
    EXPECT_EQ(util::gnmatch(buf, "abcd", 4), 1);
    EXPECT_EQ(util::gnmatch(buf, "abc*", 3), 1);
}

TEST(Gnmatch, ManyStarsDoNotBacktrackExponentially)
{
    std::string subject(5000, 'a');
    std::string pattern;
    for (int i = 0; i < 40; ++i)
        pattern += "a*";
    pattern += "b";
    // Would take longer than the universe's age with naive recursion.
    EXPECT_EQ(util::gnmatch(subject.c_str(), pattern.c_str(), static_cast<int>(subject.size())), 0);
}

TEST(GlobMatch, IsCaseSensitive)
{
    EXPECT_EQ(util::glob_match("LumenoVideo.MaxProc", "*.MaxProc"), 1);
    EXPECT_EQ(util::glob_match("LumenoVideo.MaxProc", "*.maxproc"), 0);
}

}  // namespace
