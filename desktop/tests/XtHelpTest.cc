/*
 * Runs XtHelp on a harness X server, with a shell script or the real program standing as
 * hyperhelp, and checks its return values and messages, the process it starts and the records it
 * keeps in the HHelp property of the root window. The fixture gives each test its own directory
 * and realized shell. Tests choose the viewer through PATH and the help file through HHPATH, then
 * make requests. Waits go through wait_until(), which pumps X events between looks so that XtHelp
 * can notice what its viewer does.
 */
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "desktop/HelpRecord.h"
#include "desktop/HelpTopics.h"
#include "desktop/XtHelp.h"
#include "desktop/tests/TestText.h"
#include "tests/harness/Process.h"
#include "tests/harness/XtApp.h"
#include "tests/harness/XvfbTest.h"

namespace fs = std::filesystem;

namespace {

void write_script(const std::string& path, const std::string& body)
{
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // anyone runs it; Linux refuses to execute a file still open for writing.
    std::ofstream(path) << body;
    chmod(path.c_str(), 0755);
}

size_t count(const std::string& hay, const std::string& needle)
{
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
        ++n;
    return n;
}

// The test reads windows of a viewer that may just have died.
int ignore_x_error(Display*, XErrorEvent*)
{
    return 0;
}

// TearDown() restores no environment variables, so a test sets or clears PATH and HHPATH itself
// before it relies on them.
class Help : public harness::XvfbTest {
protected:
    void SetUp() override
    {
        XvfbTest::SetUp();
        // mkdtemp() writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/lv-help-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::create_directory(dir + "/bin");
        fs::create_directory(dir + "/help");
        fs::create_directory(dir + "/empty");
        log = dir + "/viewer.log";
        x = new harness::XtApp(server().display_name());
        ASSERT_TRUE(x->ok());
        // Xlib's default handler ends the process, so one request on a window that has just
        // vanished would take the whole test run down.
        XSetErrorHandler(ignore_x_error);
        shell = x->shell(50, 50);
        XtRealizeWidget(shell);
        help = new XtHelp();
        help->initialize(shell);
    }
    void TearDown() override
    {
        // The check for a positive pid matters: kill() with 0 would signal the test's own process
        // group.
        if (help && help->viewerPid() > 0)
            kill(static_cast<pid_t>(help->viewerPid()), SIGKILL);
        // The viewer's end must be seen while help and the X connection still exist; only then are
        // help, the shell it was initialized with and the application taken down, in that order.
        if (help && x)
            wait_until([&] { return help->viewerPid() == 0; }, 3000);
        delete help;
        if (x)
            XtDestroyWidget(shell);
        delete x;
        fs::remove_all(dir);
    }

    // A stand-in viewer that records its arguments, one a line, and
    // stays up without ever answering.
    void use_stub_viewer()
    {
        // "started" is written after the arguments, so once it appears the log is complete. exec
        // lets sleep take over the script's pid, so a signal to viewerPid() ends the stub and
        // leaves no child behind. sleep needs its full path because PATH holds only the test's bin
        // directory.
        write_script(dir + "/bin/hyperhelp",
                     "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " + log +
                         "\necho started >> " + log + "\nexec /bin/sleep 20\n");
        setenv("PATH", (dir + "/bin").c_str(), 1);
    }
    void use_help_file_copy()
    {
        fs::copy_file(harness::bin_dir() + "/lumeno20.hlp", dir + "/help/lumeno20.hlp");
        // The first entry does not exist, which makes the search go on to a later one.
        setenv("HHPATH", ("/nonexistent:" + dir + "/help").c_str(), 1);
        help->setHelpFile("lumeno20.hlp");
        ASSERT_TRUE(help->helpFileIsValid());
    }
    bool wait_until(const std::function<bool()>& done, int ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The condition is tested before the clock, so it is tried at least once and a change
        // during the last pump still counts.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            x->pump(20);
        }
        return true;
    }
    std::vector<HelpRecord> records()
    {
        std::vector<HelpRecord> r;
        // With True the atom is looked up but not created; otherwise looking at the records would
        // upset the tests that expect no HHelp atom.
        HelpRecord::read(x->display, DefaultRootWindow(x->display),
                         XInternAtom(x->display, "HHelp", True), r);
        return r;
    }
    std::string window_title(Window w)
    {
        char* name = nullptr;
        // A window that is gone or has no name gives an empty title. Xlib allocates the name, so
        // it is copied and then released with XFree().
        if (!XFetchName(x->display, w, &name) || !name)
            return "";
        std::string s = name;
        XFree(name);
        return s;
    }
    // Waits for the viewer's record to carry a window whose title is title.
    bool viewer_shows(const std::string& title)
    {
        return wait_until(
            [&] {
                auto r = records();
                return r.size() == 1 && r[0].window && window_title(r[0].window) == title;
            },
            8000);
    }

    std::string dir, log;
    harness::XtApp* x = nullptr;
    Widget shell = nullptr;
    XtHelp* help = nullptr;
};

TEST_F(Help, MissingHelpFileFailsAndStartsNothing)
{
    // The stub is there to give a wrongly started viewer away: it would leave a log.
    use_stub_viewer();
    EXPECT_EQ(help->showHelpOnTopic(HELP_CONTROLS), -1);
    EXPECT_STREQ(help->getMessage(), "Can't find help file (no file set)");

    setenv("HHPATH", (dir + "/empty").c_str(), 1);
    // Setting a file that cannot be found still returns 0; the failure shows in helpFileIsValid()
    // and in later requests.
    EXPECT_EQ(help->setHelpFile("lumeno20.hlp"), 0);
    EXPECT_FALSE(help->helpFileIsValid());
    EXPECT_STREQ(help->getMessage(), "Can't find help file lumeno20.hlp");
    EXPECT_EQ(help->showHelpOnTopic(HELP_CONTROLS), -1);
    EXPECT_STREQ(help->getMessage(), "Can't find help file lumeno20.hlp");
    EXPECT_EQ(help->showTableOfContents(), -1);
    EXPECT_STREQ(help->getMessage(), "Can't find help file");

    // Gives a viewer started by mistake time to write its log before the checks.
    x->pump(100);
    EXPECT_FALSE(fs::exists(log)) << "a viewer was started";
    EXPECT_EQ(help->viewerPid(), 0);
    EXPECT_EQ(XInternAtom(x->display, "HHelp", True), None);
}

TEST_F(Help, HelpFileBesideTheProgramWithoutHhpath)
{
    unsetenv("HHPATH");
    // With HHPATH unset, the file is found in the program directory and helpFile() returns its
    // full path.
    help->setHelpFile("lumeno20.hlp");
    EXPECT_TRUE(help->helpFileIsValid());
    EXPECT_EQ(std::string(help->helpFile()), harness::bin_dir() + "/lumeno20.hlp");
}

TEST_F(Help, FirstRequestStartsViewerAndASecondOneLaunchesNothing)
{
    use_stub_viewer();
    use_help_file_copy();
    ASSERT_EQ(XInternAtom(x->display, "HHelp", True), None);

    ASSERT_EQ(help->showHelpOnTopic(HELP_CONTROLS), 0) << help->getMessage();
    ASSERT_GT(help->viewerPid(), 0);
    ASSERT_TRUE(wait_until([&] { return count(testtext::file(log), "started") == 1; }, 5000));
    std::string args = testtext::file(log);
    // The command is a single argument that ends in its own newline; the stub's printf adds
    // another, hence the blank line before "started". The number after -d is the conversation of
    // the record checked below.
    std::string expected = "-d\n73637\n-s\n0\n-display\n" + server().display_name() + "\n-c 4200 " +
                           dir + "/help/lumeno20.hlp\n\nstarted\n";
    EXPECT_EQ(args, expected);

    auto r = records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].conversation, 73637u);
    // Window 0 marks a record that no viewer has answered.
    EXPECT_EQ(r[0].window, 0u);

    // The viewer has not answered yet.
    EXPECT_EQ(help->showHelpOnTopic(HELP_PREFERENCES), -1);
    EXPECT_STREQ(help->getMessage(), "HyperHelp not responding");
    // Even with the record gone, the viewer we know is starting is reused.
    XDeleteProperty(x->display, DefaultRootWindow(x->display),
                    XInternAtom(x->display, "HHelp", True));
    EXPECT_EQ(help->showHelpOnTopic(HELP_PREFERENCES), 0);
    // Leaves time for a second viewer, if one was started, to show up in the log.
    x->pump(300);
    EXPECT_EQ(count(testtext::file(log), "started"), 1u);

    // A viewer that ends is reaped, and the record it never answered goes.
    pid_t pid = static_cast<pid_t>(help->viewerPid());
    kill(pid, SIGTERM);
    ASSERT_TRUE(wait_until([&] { return help->viewerPid() == 0; }, 3000));
    // waitpid() would return the pid for a zombie and 0 for a running child; -1 with ECHILD means
    // the child was already collected. errno is cleared so that an old value cannot pass the
    // check.
    errno = 0;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "the viewer was left unreaped";
    EXPECT_EQ(errno, ECHILD);
    EXPECT_TRUE(records().empty());
}

TEST_F(Help, ViewerThatEndsAtOnceIsReapedAndForgotten)
{
    write_script(dir + "/bin/hyperhelp", "#!/bin/sh\nexit 3\n");
    setenv("PATH", (dir + "/bin").c_str(), 1);
    use_help_file_copy();
    for (int round = 0; round < 3; ++round) {
        // The request succeeds although the script exits with 3: starting the viewer is enough,
        // and its end is noticed later, while events are pumped.
        ASSERT_EQ(help->showHelpOnTopic(HELP_REMOTE), 0) << help->getMessage();
        // Kept now, because viewerPid() falls to 0 once the child is reaped.
        pid_t pid = static_cast<pid_t>(help->viewerPid());
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(wait_until([&] { return help->viewerPid() == 0; }, 3000)) << round;
        errno = 0;
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
        EXPECT_TRUE(records().empty()) << "the next request would find a viewer not responding";
    }
}

TEST_F(Help, ViewerThatCannotStartIsAFailure)
{
    // A valid help file comes first, so that the failures below can only stem from the executable.
    use_help_file_copy();
    setenv("PATH", (dir + "/empty").c_str(), 1);
    EXPECT_EQ(help->showHelpOnTopic(HELP_CONTROLS), -1);
    EXPECT_STREQ(help->getMessage(), "Can't find HyperHelp executable");

    // The script exists and is executable, so the search finds it, but exec fails with ENOENT for
    // its interpreter. That error has to reach getMessage().
    write_script(dir + "/bin/hyperhelp", "#!/nonexistent/interpreter\n");
    setenv("PATH", (dir + "/bin").c_str(), 1);
    EXPECT_EQ(help->showHelpOnTopic(HELP_CONTROLS), -1);
    EXPECT_EQ(std::string(help->getMessage()),
              "Can't execute " + dir + "/bin/hyperhelp: No such file or directory");
    EXPECT_EQ(help->viewerPid(), 0);
    EXPECT_TRUE(records().empty()) << "a record for a viewer that never ran stays behind";
}

TEST_F(Help, RealViewerShowsEachRequestAndQuits)
{
    setenv("PATH", harness::bin_dir().c_str(), 1);
    use_help_file_copy();

    ASSERT_EQ(help->showHelpOnTopic(HELP_CONTROLS), 0) << help->getMessage();
    ASSERT_TRUE(viewer_shows("Help: The control panel"));
    // Kept to show that the later requests are served by the same process.
    long first = help->viewerPid();

    // Later requests travel through the property and a client message.
    ASSERT_EQ(help->showHelpOnTopic(HELP_PREFERENCES), 0) << help->getMessage();
    EXPECT_TRUE(viewer_shows("Help: Performance settings"));
    ASSERT_EQ(help->showTableOfContents(), 0) << help->getMessage();
    EXPECT_TRUE(viewer_shows("Help: Contents"));
    // An unknown topic is no error to XtHelp; the viewer answers it with a page of its own.
    ASSERT_EQ(help->showHelpOnTopic(9999), 0) << help->getMessage();
    EXPECT_TRUE(viewer_shows("Help: No such topic"));
    EXPECT_EQ(help->viewerPid(), first);

    // A viewer that died leaves its window id behind: the next request
    // finds the window gone and starts a new viewer on the same record.
    kill(static_cast<pid_t>(first), SIGKILL);
    ASSERT_TRUE(wait_until([&] { return help->viewerPid() == 0; }, 3000));
    ASSERT_EQ(help->showHelpOnTopic(HELP_PREVIEW), 0) << help->getMessage();
    EXPECT_NE(help->viewerPid(), first);
    EXPECT_TRUE(viewer_shows("Help: The main video window"));

    // terminate() reports only that the request was made, so the viewer's exit is awaited
    // separately.
    EXPECT_EQ(help->terminate(), 0);
    EXPECT_TRUE(wait_until([&] { return help->viewerPid() == 0; }, 5000));
    EXPECT_TRUE(records().empty());
}

TEST_F(Help, RecordsSurviveTheLongsOfXlib)
{
    Display* d = x->display;
    Window root = DefaultRootWindow(d);
    Atom atom = XInternAtom(d, "HHelp", False);
    HelpRecord a, b;
    a.conversation = 73637;
    // The top bit is set here and in b.conversation: Xlib passes 32-bit items as longs, and a
    // sign-extended value must not come back changed.
    a.window = 0xfedcba98;
    EXPECT_TRUE(a.set_text("-c 4200 /some/where/lumeno20.hlp\n"));
    b.conversation = 0x80000001;
    std::string longest(HelpRecord::kTextBytes + 10, 'x');
    // Text that is too long is cut to kTextBytes - 1 characters, as read back below, and false
    // reports the cut.
    EXPECT_FALSE(b.set_text(longest.c_str()));
    HelpRecord::write(d, root, atom, {a, b});

    std::vector<HelpRecord> r;
    ASSERT_TRUE(HelpRecord::read(d, root, atom, r));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].window, 0xfedcba98u);
    EXPECT_EQ(r[0].get_text(), "-c 4200 /some/where/lumeno20.hlp\n");
    EXPECT_EQ(r[1].conversation, 0x80000001u);
    EXPECT_EQ(r[1].get_text(), std::string(HelpRecord::kTextBytes - 1, 'x'));
    EXPECT_EQ(HelpRecord::find(r, 73637), 0);

    // What the server holds is 260 words a record, not 260 longs.
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, root, atom, 0, 0x7fffffff, False, AnyPropertyType, &type, &format, &items,
                       &after, &data);
    // Items of format 32 are counted as 32-bit words whatever the size of a long, so two records
    // make 2 * 260 = 520.
    EXPECT_EQ(items, 520u);
    XFree(data);

    // A property in another form holds nothing of ours and is replaced.
    XChangeProperty(d, root, atom, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("junk"), 4);
    EXPECT_FALSE(HelpRecord::read(d, root, atom, r));
    // r still held the two records from before, so a failed read must also empty it.
    EXPECT_TRUE(r.empty());
    HelpRecord::append(d, root, atom, a, true);
    ASSERT_TRUE(HelpRecord::read(d, root, atom, r));
    EXPECT_EQ(r.size(), 1u);
}

}  // namespace
