/*
 * Runs the built program as a child process and checks what a caller sees: exit status, standard
 * output and standard error. Options that end the program at once go through harness::run(), which
 * gives a finished result. A program that stays up is probed by signals: SIGUSR2 makes it write
 * its state to standard error as Video::field=value lines, which the tests search, and SIGTERM
 * ends it. A child's environment comes from the fixture's env() or is a short list built around
 * the scratch home.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "conf/tests/Conference.h"
#include "tests/harness/Process.h"
#include "tests/harness/ScratchHome.h"
#include "tests/harness/XvfbTest.h"

namespace {

// Generous: a loaded two-core machine running sanitizer builds is slow,
// and a passing run never waits this long.
const int kPatience = 30000;

const char kVersion[] = "Lumeno Video 2.0.1 patch level 22 - built 94/06/17\n";

// The program starts a manager of its own when none answers, detached
// and never stopped: each test gives it one on loopback that it ends.
class VideoCli : public harness::XvfbTest {
protected:
    void SetUp() override
    {
        harness::XvfbTest::SetUp();
        ASSERT_TRUE(manager.start_manager()) << manager.mgr->err();
    }
    std::vector<std::string> env() const
    {
        std::vector<std::string> e = manager.env();
        e.push_back("DISPLAY=" + server().display_name());
        e.push_back(home.env());
        return e;
    }
    static std::string program() { return harness::bin_dir() + "/lumenovid"; }

    harness::ScratchHome home;
    conftest::Instance manager{0};
};

TEST_F(VideoCli, VersionOption)
{
    for (const char* opt : {"-v", "-version"}) {
        harness::Result r = harness::run({program(), opt}, env());
        // Without a finished run the exit fields below mean nothing, so stop here.
        ASSERT_TRUE(r.finished);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exit_code, 0) << opt;
        EXPECT_EQ(r.out, kVersion) << opt;
    }
}

TEST_F(VideoCli, UnknownOptionsPrintUsage)
{
    for (const char* opt : {"-z", "-?", "-help", "recvonly", "-"}) {
        harness::Result r = harness::run({program(), opt}, env());
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exit_code, 1) << opt;
        EXPECT_EQ(r.err, "Usage: " + program() +
                             " [options]\n\n"
                             "Options:\t\tDescription\t\t\tDefault\n"
                             "\t-recvonly\tOnly allow Lumeno Video receive\n"
                             "\t-?\t\tPrint usage message\n"
                             "\t-help\t\t\"\n")
            << opt;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(VideoCli, NoDisplay)
{
    // DISPLAY without a value asks for an environment that lacks it. The failure exits with 255,
    // apart from the 1 that usage errors give.
    harness::Result r = harness::run({program(), "-recvonly"}, {"DISPLAY", home.env()});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.err, program() + ": can't open X display, exiting...\n");

    // The version and the usage text need none, past the toolkit's options.
    r = harness::run({program(), "-v"}, {"DISPLAY", home.env()});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kVersion);
    // -xrm takes the next word as its value, so this -v must not be read as the version option;
    // -help is what ends the run, with 1.
    r = harness::run({program(), "-disp", ":999", "-xrm", "-v", "-r", "-help"},
                     {"DISPLAY", home.env()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("Usage: " + program() + " [options]\n", 0), 0u) << r.err;

    r = harness::run({program()}, {"DISPLAY=:999", home.env()});
    EXPECT_EQ(r.exit_code, 255);
}

// Runs the program with the given options and reads one state dump.
std::string dump_of(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    harness::Process p(argv, env);
    // The handler is in place once start-up is done.
    EXPECT_TRUE(p.wait_catches(SIGUSR2, kPatience)) << p.err();
    // By default SIGUSR2 kills a process that doesn't catch it, hence the wait above.
    p.signal(SIGUSR2);
    // SIGTERM must not come before the dump is out, so wait for this line first.
    EXPECT_TRUE(p.wait_for_stderr("Video::bytes_received=", 1, kPatience));
    EXPECT_TRUE(p.running());
    p.signal(SIGTERM);
    p.wait_exit(5000);
    return p.err();
}

TEST_F(VideoCli, OptionsAreAcceptedAndTakeEffect)
{
    std::vector<std::string> no_display = env();
    no_display.push_back("DISPLAY");
    std::string d =
        dump_of({program(), "-display", server().display_name(), "-recvonly"}, no_display);
    EXPECT_NE(d.find("Video::can_send=0\n"), std::string::npos) << d;
    EXPECT_NE(d.find("Video::attach=0\n"), std::string::npos) << d;

    // Only the first two characters of an option count.
    d = dump_of({program(), "-rx", "-cfoo"}, env());
    // -rx is taken as -r, and -cfoo as -c, which sets attach.
    EXPECT_NE(d.find("Video::can_send=0\n"), std::string::npos) << d;
    EXPECT_NE(d.find("Video::attach=1\n"), std::string::npos) << d;
    EXPECT_NE(d.find("Video::name=lumenovid\n"), std::string::npos) << d;
}

TEST_F(VideoCli, EnvironmentLimits)
{
    std::vector<std::string> e = env();
    e.push_back("LUMENOVID_MAXPACKET=9000");
    e.push_back("LUMENOVID_SO_RCVBUF=-5");
    std::string d = dump_of({program()}, e);
    // 9000 is cut to 8192, and the payload limit is 20 less, 8172; a negative buffer size becomes
    // 0.
    EXPECT_NE(d.find("Video::max_packet=8192\n"), std::string::npos) << d;
    EXPECT_NE(d.find("Video::max_payload=8172\n"), std::string::npos) << d;
    EXPECT_NE(d.find("Video::rcvbuf_size=0\n"), std::string::npos) << d;
}

TEST_F(VideoCli, TwoDumpSignalsTwoDumpsAndTheProcessLives)
{
    harness::Process p({program()}, env());
    ASSERT_TRUE(p.wait_catches(SIGUSR2, kPatience)) << p.err();
    for (int k = 1; k <= 2; ++k) {
        p.signal(SIGUSR2);
        // Standard error accumulates, so the second round waits for two such lines in all. A
        // handler that lasted for one signal only would let the second kill the process.
        ASSERT_TRUE(p.wait_for_stderr("Video::bytes_received=", k, kPatience)) << p.err();
    }
    EXPECT_TRUE(p.running());
    p.signal(SIGTERM);
    p.wait_exit(5000);
}

}  // namespace
