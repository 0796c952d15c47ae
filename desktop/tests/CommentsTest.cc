/*
 * Drives the comment window from typed text to the message a mailer receives. The fixture writes a
 * small shell script that acts as the mailer and records its arguments, input mode and message in
 * a temporary directory. Tests put the mailer and address in the display's resource database, open
 * the window, then send through the button's callbacks or by calling send directly. They compare
 * the recorded files, the window's message line and the text left in it, for successful sends as
 * well as for refusals and failures.
 */
#include <gtest/gtest.h>

#include <X11/Xresource.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "desktop/XtComments.h"
#include "desktop/XtHelp.h"
#include "desktop/commentWin_c.h"
#include "desktop/tests/TestText.h"
#include "tests/harness/XtApp.h"
#include "tests/harness/XvfbTest.h"

namespace fs = std::filesystem;

namespace {

// glob returns a non-zero code when nothing matches, which is counted as 0 files.
size_t leftover_mail_files()
{
    glob_t g;
    size_t n = glob("/tmp/kvcom*", 0, nullptr, &g) == 0 ? g.gl_pathc : 0;
    globfree(&g);
    return n;
}

class Comments : public harness::XvfbTest {
protected:
    void SetUp() override
    {
        XvfbTest::SetUp();
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/lv-comments-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The stand-in mailer keeps what it was given: its arguments, the
        // mode of its standard input and the message.
        std::ofstream(dir + "/mailer")
            << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << dir << "/argv\n"
            << "stat -L -c %a /proc/self/fd/0 > " << dir << "/mode\n"
            << "cat > " << dir << "/mail.part && mv " << dir << "/mail.part " << dir << "/mail\n";
        // The temporary stream above closes at the end of its statement, so the script is complete
        // and no longer open for writing when it is made executable and run.
        chmod((dir + "/mailer").c_str(), 0755);

        x = new harness::XtApp(server().display_name());
        ASSERT_TRUE(x->ok());
        shell = x->shell(100, 100);
        XtRealizeWidget(shell);
    }
    void TearDown() override
    {
        // The comments object goes first, while the shell it was initialized with still exists.
        delete comments;
        if (x)
            XtDestroyWidget(shell);
        delete x;
        fs::remove_all(dir);
    }
    // Stores both values in the display's database with loose bindings, so they match at whatever
    // depth the widget sits. A second call replaces the earlier values; the tests make the call
    // before opening the window that should see them.
    void settings(const std::string& mailer, const std::string& address)
    {
        XrmDatabase db = XtDatabase(x->display);
        XrmPutLineResource(&db, ("*commentMailer: " + mailer).c_str());
        XrmPutLineResource(&db, ("*commentAddress: " + address).c_str());
    }
    // Overwrites the comments pointer without freeing it, so a test that opens a second window
    // must delete the first one beforehand.
    void open_window(XtHelp* help = nullptr)
    {
        comments = new XtComments("Lumeno Video", "2.0", help);
        comments->initialize(shell);
        comments->show(true);
        x->pump(50);
    }
    void type(const char* text) { XmTextSetString(window()->commentText, const_cast<char*>(text)); }
    // Motif returns an allocated copy, which is freed here once its contents are in the string.
    std::string typed()
    {
        char* t = XmTextGetString(window()->commentText);
        std::string s = t ? t : "";
        XtFree(t);
        return s;
    }
    // Waits at most 250 times 20 ms, about 5 seconds. The script writes mail.part and renames it
    // to mail as its last step, so once mail exists it is complete, and argv and mode have been
    // written too.
    bool wait_for_mail()
    {
        for (int i = 0; i < 250 && !fs::exists(dir + "/mail"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return fs::exists(dir + "/mail");
    }
    // Runs the activate callbacks directly, without an X event. This also works on an insensitive
    // button, so sensitivity has to be checked separately.
    void press(Widget b)
    {
        XmPushButtonCallbackStruct cbs = {};
        cbs.reason = XmCR_ACTIVATE;
        XtCallCallbacks(b, XmNactivateCallback, &cbs);
    }
    commentWin_c* window() { return comments->getWindow(); }

    std::string dir;
    harness::XtApp* x = nullptr;
    Widget shell = nullptr;
    XtComments* comments = nullptr;
};

TEST_F(Comments, MailAsTheMailerReceivesIt)
{
    setenv("LOGNAME", "alice", 1);
    settings(dir + "/mailer -t", "team@lumeno.test");
    open_window();
    EXPECT_EQ(testtext::of(window()->commentAddress),
              "Your comments are mailed to team@lumeno.test;\na copy is sent to you.");
    // The second line looks like a header but belongs to the body; it must arrive after the blank
    // line, unchanged.
    type("Great program.\nTo: someone@else.test");
    press(window()->sendButton);

    ASSERT_TRUE(wait_for_mail());
    EXPECT_EQ(testtext::file(dir + "/mail"),
              "To: team@lumeno.test\nSubject: Lumeno Video 2.0 comments\nCc: alice\n\n"
              "Great program.\nTo: someone@else.test\n");
    // The mailer setting is split at the space: the first word is the program, and -t arrives as
    // its single argument.
    EXPECT_EQ(testtext::file(dir + "/argv"), "-t\n");
    EXPECT_EQ(testtext::file(dir + "/mode"), "600\n");
    EXPECT_EQ(testtext::of(window()->commentMessage),
              "Your comments have been sent to the Lumeno Video team.");
    EXPECT_EQ(typed(), "");
    EXPECT_FALSE(window()->is_shown()) << "a sent comment closes the window";
    EXPECT_TRUE(x->warnings.empty());
    EXPECT_EQ(leftover_mail_files(), 0u);
}

TEST_F(Comments, NoCcWithoutLogname)
{
    // An empty and an unset LOGNAME must both leave out the Cc line. The casts give both list
    // elements the same type, which the loop needs to deduce it.
    for (const char* login : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
        if (login)
            setenv("LOGNAME", login, 1);
        else
            unsetenv("LOGNAME");
        // Without this, the second round would find the first round's mail and not wait for its
        // own.
        fs::remove(dir + "/mail");
        settings(dir + "/mailer", "team@lumeno.test");
        delete comments;
        open_window();
        type("hello");
        EXPECT_EQ(comments->send(), 1);
        ASSERT_TRUE(wait_for_mail());
        EXPECT_EQ(testtext::file(dir + "/mail"),
                  "To: team@lumeno.test\nSubject: Lumeno Video 2.0 comments\n\nhello\n");
    }
}

TEST_F(Comments, LineBreaksCannotAddHeaders)
{
    setenv("LOGNAME", "bob\nBcc: everyone@lumeno.test", 1);
    XrmDatabase db = XtDatabase(x->display);
    XrmPutLineResource(&db, ("*commentMailer: " + dir + "/mailer").c_str());
    // This call stores the value as given, line break included. The line form used for the mailer
    // ends the value at a newline, so the second header would never reach the window.
    XrmPutStringResource(&db, "*commentAddress", "team@lumeno.test\nBcc: all@lumeno.test");
    open_window();
    type("hi");
    ASSERT_EQ(comments->send(), 1);
    ASSERT_TRUE(wait_for_mail());
    // Both values are cut at their first line break, so neither Bcc line appears.
    EXPECT_EQ(testtext::file(dir + "/mail"),
              "To: team@lumeno.test\nSubject: Lumeno Video 2.0 comments\nCc: bob\n\nhi\n");
}

// Without an address, Send cannot be pressed and the window says where
// the address is set.
TEST_F(Comments, WithoutAnAddressSendIsOffAndTheWindowSaysWhereToSetIt)
{
    settings(dir + "/mailer", "");
    open_window();
    EXPECT_FALSE(XtIsSensitive(window()->sendButton));
    EXPECT_EQ(testtext::of(window()->commentMessage),
              "No address for comments is set: add the line\n"
              "LumenoVideo.commentAddress: <address>\nto ~/.lumeno-defaults.");
    delete comments;
    // The new address is picked up by a newly opened window, hence the delete and reopen.
    settings(dir + "/mailer", "team@lumeno.test");
    open_window();
    EXPECT_TRUE(XtIsSensitive(window()->sendButton));
}

TEST_F(Comments, FailuresKeepTheText)
{
    settings("/nonexistent/mailx -t", "team@lumeno.test");
    open_window();
    // With no text typed, send returns 0 and asks for some, before the unusable mailer comes into
    // play.
    EXPECT_EQ(comments->send(), 0);
    EXPECT_EQ(testtext::of(window()->commentMessage),
              "Please type your comments into the text window above.");

    type("kept");
    press(window()->sendButton);
    // The message names the program alone, without its -t argument, followed by the system's error
    // text.
    EXPECT_EQ(testtext::of(window()->commentMessage),
              "Can't execute /nonexistent/mailx: No such file or directory");
    EXPECT_EQ(typed(), "kept");
    EXPECT_TRUE(window()->is_shown());
    EXPECT_EQ(leftover_mail_files(), 0u);

    delete comments;
    settings(dir + "/mailer", "");
    open_window();
    type("kept");
    // send is called directly because the button is insensitive without an address; the call has
    // to refuse by itself.
    EXPECT_EQ(comments->send(), 0);
    EXPECT_EQ(testtext::of(window()->commentMessage), "No address for comments is set.");
    // argv is the first file the script writes, so its absence shows that the mailer did not get
    // that far.
    EXPECT_FALSE(fs::exists(dir + "/argv"));
}

TEST_F(Comments, DefaultMailerAndHelpButton)
{
    XtHelp help;
    help.initialize(shell);
    comments = new XtComments("Lumeno Video", "2.0", &help);
    comments->initialize(shell);
    EXPECT_STREQ(XtComments::default_mailer, "/usr/bin/mailx -t");
    comments->show(true);
    press(window()->helpButton);
    // A missing help file is reported in the window's own message line, and the window stays open.
    EXPECT_TRUE(window()->is_shown());
    EXPECT_EQ(testtext::of(window()->commentMessage), "Can't find help file (no file set)");
    press(window()->closeButton);
    EXPECT_FALSE(window()->is_shown());
}

}  // namespace
