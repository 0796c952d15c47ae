/*
 * Checks the help file parser and the client command parser on strings with known results. It also
 * loads the shipped help file to see that it covers the topics in kHelpTopics. The tests build
 * their own objects and share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "desktop/HelpTopics.h"
#include "hyperhelp/HelpCommand.h"
#include "hyperhelp/HelpFile.h"

namespace {

TEST(HelpFile, ShippedFileHasTextForEveryTopicTheProgramAsksFor)
{
    HelpFile f;
    ASSERT_TRUE(f.load(HELP_FILE)) << f.error();
    for (HelpTopic topic : kHelpTopics) {
        const HelpFile::Topic* t = f.find(topic);
        ASSERT_NE(t, nullptr) << "no text for topic " << topic;
        EXPECT_FALSE(t->title.empty()) << topic;
        // More than 100 bytes, so that a title with just a stub below it fails.
        EXPECT_GT(t->text.size(), 100u) << topic;
    }
    EXPECT_EQ(f.title(), "Lumeno Video Help");
}

TEST(HelpFile, ParsesTopicsAndEscapes)
{
    HelpFile f;
    // Topic 12 shows that "..dot" loses one dot and that blank lines before the next .topic are
    // dropped; topic 7 shows that "\r\n" ends a line like "\n".
    ASSERT_TRUE(
        f.parse("# note\n.title T\n\n.topic 12 First one\nline 1\n..dot\n\n\n"
                ".topic 7 Second\r\nx\r\n",
                "t.hlp"))
        << f.error();
    ASSERT_EQ(f.topics().size(), 2u);
    EXPECT_EQ(f.find(12)->title, "First one");
    EXPECT_EQ(f.find(12)->text, "line 1\n.dot\n");
    EXPECT_EQ(f.find(7)->text, "x\n");
    EXPECT_EQ(f.find(8), nullptr);
    // Topics keep file order, 12 before 7, rather than being sorted by number.
    EXPECT_EQ(f.contents(), "T\n\n  First one\n  Second\n");
}

TEST(HelpFile, BadFilesAreRefusedWithTheirLine)
{
    const struct {
        const char* content;
        const char* error;
    } cases[] = {
        {".topic x Title\n", "t.hlp:1: bad topic number"},
        {".topic 0 Zero\n", "t.hlp:1: bad topic number"},
        {".topic 99999999999999999999 Big\n", "t.hlp:1: bad topic number"},
        {".topic 5a Title\n", "t.hlp:1: bad topic number"},
        {".topic 5 A\n.topic 5 B\n", "t.hlp:2: topic 5 given twice"},
        {"\ntext first\n", "t.hlp:2: text before the first topic"},
        {".topic 5 A\n.bogus\n", "t.hlp:2: unknown directive"},
    };
    // The cases with a good first topic, such as the one giving topic 5 twice, show that a failure
    // leaves no topics behind.
    for (const auto& c : cases) {
        HelpFile f;
        EXPECT_FALSE(f.parse(c.content, "t.hlp")) << c.content;
        EXPECT_EQ(f.error(), c.error);
        EXPECT_TRUE(f.topics().empty());
    }
    HelpFile missing;
    EXPECT_FALSE(missing.load("/nonexistent/lumeno20.hlp"));
    EXPECT_NE(missing.error().find("/nonexistent/lumeno20.hlp"), std::string::npos);
}

TEST(HelpCommand, ParsesTheClientsCommands)
{
    // The file name runs to the end of the line, blanks included, without the newline.
    HelpCommand c = HelpCommand::parse("-c 4200 /a dir/lumeno20.hlp\n");
    EXPECT_EQ(c.kind, HelpCommand::TOPIC);
    EXPECT_EQ(c.topic, 4200);
    EXPECT_EQ(c.file, "/a dir/lumeno20.hlp");

    c = HelpCommand::parse("-i /x/lumeno20.hlp\n");
    EXPECT_EQ(c.kind, HelpCommand::CONTENTS);
    EXPECT_EQ(c.file, "/x/lumeno20.hlp");

    c = HelpCommand::parse("-q 73637\n");
    EXPECT_EQ(c.kind, HelpCommand::QUIT);
    EXPECT_EQ(c.id, 73637);

    for (const char* bad : {"", "-", "-c", "-c 12", "-c x f", "-cc 1 f", "-i", "-q", "-q 1 2",
                            "-x 1 f", "c 1 f", "-c 99999999999999999999 f"})
        EXPECT_EQ(HelpCommand::parse(bad).kind, HelpCommand::INVALID) << bad;
}

}  // namespace
