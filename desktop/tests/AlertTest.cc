/*
 * Tests the modal alerts and the check made before a file is written. An alert call returns only
 * once it is answered, so a test first queues an answer with will; its timer then fires inside the
 * alert's own event loop, where answer_cb records what is shown and presses a button or closes the
 * window. The test reads the recorded Answer after the call returns. The WriteCheck tests need no
 * display: they compare verdicts and messages for files in a temporary directory, once also as an
 * unprivileged user in a child process.
 */
#include <gtest/gtest.h>

#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/Xm.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/Alert.h"
#include "desktop/WriteCheck.h"
#include "desktop/tests/TestText.h"
#include "tests/harness/XtApp.h"
#include "tests/harness/XvfbTest.h"

namespace fs = std::filesystem;

namespace {

// What the user sees of an alert, and how they answer it.
struct Answer {
    enum How { PRESS_OK, PRESS_CANCEL, CLOSE_WINDOW } how = PRESS_OK;
    Widget parent = nullptr;
    bool seen = false;
    std::string title, message, ok_label, cancel_label;
    bool cancel_shown = false, help_shown = false;
    // When set, the answer waits (up to 2 s) until this count is above zero.
    const int* after = nullptr;
    int waits = 0;
};

void answer_cb(XtPointer client, XtIntervalId*)
{
    auto* a = static_cast<Answer*>(client);
    Widget box = XtNameToWidget(a->parent, "*alert");
    // Tries again every 20 ms until the dialog is on screen. waits goes up only when the dialog is
    // there and the count is still zero, so 100 rounds of 20 ms make the 2 s limit.
    if (!box || !XtIsRealized(XtParent(box)) || (a->after && *a->after == 0 && a->waits++ < 100)) {
        XtAppAddTimeOut(XtWidgetToApplicationContext(a->parent), 20, answer_cb, a);
        return;
    }
    // Everything is copied before the answer is given, since the dialog does not outlast it.
    a->seen = true;
    a->title = testtext::of(box, XmNdialogTitle);
    a->message = testtext::of(box, XmNmessageString);
    a->ok_label = testtext::of(box, XmNokLabelString);
    a->cancel_label = testtext::of(box, XmNcancelLabelString);
    a->cancel_shown = XtIsManaged(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
    a->help_shown = XtIsManaged(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
    if (a->how == Answer::CLOSE_WINDOW) {
        Widget shell = XtParent(box);
        Display* d = XtDisplay(shell);
        XEvent ev = {};
        // The same message a window manager sends when the user closes a window: the protocol atom
        // in l[0], a time in l[1].
        ev.xclient.type = ClientMessage;
        ev.xclient.window = XtWindow(shell);
        ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, XtWindow(shell), False, NoEventMask, &ev);
        return;
    }
    Widget button = XmMessageBoxGetChild(
        box, a->how == Answer::PRESS_OK ? XmDIALOG_OK_BUTTON : XmDIALOG_CANCEL_BUTTON);
    XmPushButtonCallbackStruct cbs = {};
    cbs.reason = XmCR_ACTIVATE;
    XtCallCallbacks(button, XmNactivateCallback, &cbs);
}

class Alerts : public harness::XvfbTest {
protected:
    void SetUp() override
    {
        XvfbTest::SetUp();
        x = new harness::XtApp(server().display_name());
        ASSERT_TRUE(x->ok());
        shell = x->shell(100, 100);
        XtRealizeWidget(shell);
        char tmpl[] = "/tmp/lv-alert-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The queued answer is a timer, so XtIMTimer has to be among the sources served while an
        // alert waits. Setting the mask here also undoes the XtIMAll of another test.
        AlertSetBlockMask(XtIMXEvent | XtIMTimer);
    }
    void TearDown() override
    {
        if (x)
            XtDestroyWidget(shell);
        delete x;
        fs::remove_all(dir);
    }
    // Queues one answer for the next alert and clears what the last one recorded. The returned
    // reference lets a test set after before the alert is raised.
    Answer& will(Answer::How how)
    {
        answer = Answer();
        answer.how = how;
        answer.parent = shell;
        XtAppAddTimeOut(x->app, 20, answer_cb, &answer);
        return answer;
    }

    harness::XtApp* x = nullptr;
    Widget shell = nullptr;
    std::string dir;
    Answer answer;
};

TEST_F(Alerts, InformAndErrorShowOneButtonUnderTheApplicationsName)
{
    will(Answer::PRESS_OK);
    Inform(shell, "Line one\nline two", nullptr);
    ASSERT_TRUE(answer.seen);
    EXPECT_EQ(answer.title, "test") << "without a name set, the toolkit's name";
    EXPECT_EQ(answer.message, "Line one\nline two");
    EXPECT_EQ(answer.ok_label, "Ok");
    EXPECT_FALSE(answer.cancel_shown);
    EXPECT_FALSE(answer.help_shown);

    AlertSetAppName("Lumeno Video", "2.0");
    will(Answer::PRESS_OK);
    AlertError(shell, "Broken", "Dismiss");
    ASSERT_TRUE(answer.seen);
    EXPECT_EQ(answer.title, "Lumeno Video 2.0");
    EXPECT_EQ(answer.ok_label, "Dismiss");
    EXPECT_FALSE(answer.cancel_shown);
    // Gives the toolkit loop a turn to finish the dialog's removal before looking for it.
    x->pump(50);
    EXPECT_EQ(XtNameToWidget(shell, "*alert"), nullptr) << "the dialog outlived its answer";
}

// With every source served, input keeps flowing while an alert waits,
// inside the program's hold, which ends with the alert.
TEST_F(Alerts, InputIsServedWhileAnAlertWaitsInsideTheHold)
{
    // holds logs the hold as text, "[" when it begins and "]" when it ends, so order and number
    // can be checked in one comparison.
    struct Seen {
        std::string holds;
        int served = 0;
        bool held_when_served = false;
        int p[2] = {-1, -1};
    } seen;
    // Non-blocking, so that the draining loop in the input callback ends when the pipe is empty
    // instead of stopping the test.
    ASSERT_EQ(pipe2(seen.p, O_NONBLOCK | O_CLOEXEC), 0);
    XtInputId id = XtAppAddInput(
        x->app, seen.p[0], reinterpret_cast<XtPointer>(XtInputReadMask),
        [](XtPointer c, int* fd, XtInputId*) {
            Seen* s = static_cast<Seen*>(c);
            char b[16];
            while (read(*fd, b, sizeof b) > 0) {
            }
            ++s->served;
            // True only if the hold had begun and not yet ended when the input was served.
            s->held_when_served = s->holds == "[";
        },
        &seen);
    AlertSetHold([](void* c, bool on) { static_cast<Seen*>(c)->holds += on ? "[" : "]"; }, &seen);
    AlertSetBlockMask(XtIMAll);
    ASSERT_EQ(write(seen.p[1], "f", 1), 1);
    // On a busy host the answer's timer could come first: the user answers
    // only once the input has had its turn, which it gets only if served.
    will(Answer::PRESS_OK).after = &seen.served;
    AlertError(shell, "Broken", nullptr);
    // The hold's client pointer refers to the local seen, so it is taken out before the test
    // returns.
    AlertSetHold(nullptr, nullptr);
    XtRemoveInput(id);
    close(seen.p[0]);
    close(seen.p[1]);
    ASSERT_TRUE(answer.seen);
    EXPECT_EQ(seen.served, 1) << "input waited for the alert";
    EXPECT_TRUE(seen.held_when_served);
    EXPECT_EQ(seen.holds, "[]");
}

TEST_F(Alerts, ConfirmTellsOkFromCancelAndAWindowManagerCloseIsCancel)
{
    will(Answer::PRESS_OK);
    EXPECT_TRUE(AlertConfirm(shell, "Sure?", "Yes", "No"));
    EXPECT_EQ(answer.ok_label, "Yes");
    EXPECT_EQ(answer.cancel_label, "No");
    EXPECT_TRUE(answer.cancel_shown);
    EXPECT_FALSE(answer.help_shown);

    will(Answer::PRESS_CANCEL);
    EXPECT_FALSE(AlertConfirm(shell, "Sure?", nullptr, nullptr));

    // A close from the window manager gives false, as Cancel does; for the one-button Inform it
    // only has to end the wait.
    will(Answer::CLOSE_WINDOW);
    EXPECT_FALSE(AlertConfirm(shell, "Sure?", nullptr, nullptr));
    ASSERT_TRUE(answer.seen);
    will(Answer::CLOSE_WINDOW);
    Inform(shell, "closed by the window manager", nullptr);  // returns at all
    EXPECT_TRUE(answer.seen);

    // Null labels fall back to defaults, here "Overwrite" for the confirming button.
    will(Answer::PRESS_OK);
    EXPECT_TRUE(OverwriteConfirm(shell, "/tmp/a.ras", nullptr, nullptr));
    EXPECT_EQ(answer.ok_label, "Overwrite");
    EXPECT_EQ(answer.message, "File \"/tmp/a.ras\" already exists.\nDo you want to overwrite it?");
}

TEST_F(Alerts, OkToWriteFileAsksOrExplains)
{
    // Makes the relative names below refer to the temporary directory, and lets the test see that
    // the result is an absolute path.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // No answer is queued, because a new file in a writable directory raises no alert.
    char* name = OkToWriteFile(shell, "new.ras");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), dir + "/new.ras");
    // The returned name belongs to the caller and is released with free.
    free(name);

    std::ofstream(dir + "/old.ras") << "x";
    will(Answer::PRESS_OK);
    name = OkToWriteFile(shell, "old.ras");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(answer.ok_label, "Overwrite");
    free(name);
    will(Answer::PRESS_CANCEL);
    EXPECT_EQ(OkToWriteFile(shell, (dir + "/old.ras").c_str()), nullptr);

    // The refusals are only acknowledged: the result is null even though OK is pressed.
    will(Answer::PRESS_OK);
    EXPECT_EQ(OkToWriteFile(shell, (dir + "/missing/pic.ras").c_str()), nullptr);
    EXPECT_EQ(answer.message, "Directory \"" + dir + "/missing\" does not exist.");
    will(Answer::PRESS_OK);
    EXPECT_EQ(OkToWriteFile(shell, ""), nullptr);
    EXPECT_EQ(answer.message, "Please enter a File Name to print to.");
}

TEST(WriteCheck, Verdicts)
{
    char tmpl[] = "/tmp/lv-write-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    fs::create_directory(dir + "/sub");
    std::ofstream(dir + "/file") << "x";
    // Each row gives a name, its verdict and the exact message. A directory is recognised with or
    // without the trailing slash, which the message repeats as typed; a parent that is a plain
    // file gives the same verdict as one that is missing.
    const struct {
        std::string name;
        WriteCheck::Verdict verdict;
        std::string message;
    } cases[] = {
        {"", WriteCheck::NO_NAME, "Please enter a File Name to print to."},
        {dir + "/sub/", WriteCheck::IS_DIRECTORY,
         "\"" + dir + "/sub/\" is a directory name,\nnot a file name."},
        {dir + "/sub", WriteCheck::IS_DIRECTORY,
         "\"" + dir + "/sub\" is a directory name,\nnot a file name."},
        {dir + "/none/x", WriteCheck::NO_DIRECTORY,
         "Directory \"" + dir + "/none\" does not exist."},
        {dir + "/file/x", WriteCheck::NO_DIRECTORY,
         "Directory \"" + dir + "/file\" does not exist."},
        {dir + "/file", WriteCheck::EXISTS,
         "File \"" + dir + "/file\" already exists.\nDo you want to overwrite it?"},
        {dir + "/sub/new", WriteCheck::NEW_FILE, ""},
    };
    for (const auto& c : cases) {
        WriteCheck w = WriteCheck::check(c.name.c_str());
        EXPECT_EQ(w.verdict, c.verdict) << c.name;
        EXPECT_EQ(w.message, c.message) << c.name;
    }
    EXPECT_EQ(WriteCheck::check(nullptr).verdict, WriteCheck::NO_NAME);
    fs::remove_all(dir);
}

// Root may write anywhere: the refusals are checked as an ordinary user.
TEST(WriteCheck, RefusalsForAnOrdinaryUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    char tmpl[] = "/tmp/lv-write-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    // mkdtemp creates the directory with mode 0700. With 0755 the other user can enter it but not
    // create files there, which is the first case checked.
    chmod(dir.c_str(), 0755);
    fs::create_directory(dir + "/open");
    // Set with chmod because the umask may take bits from a newly created directory. Anyone may
    // write here, so a refusal for "theirs" can only come from the file's own mode.
    chmod((dir + "/open").c_str(), 0777);
    std::ofstream(dir + "/open/theirs") << "x";
    chmod((dir + "/open/theirs").c_str(), 0644);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Giving up root cannot be undone in a process, so a child does it and the test program keeps
    // its rights.
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: after setuid the process would no longer be allowed to change it.
        if (setgid(65534) < 0 || setuid(65534) < 0)
            _exit(2);
        int v[2] = {WriteCheck::check((dir + "/x").c_str()).verdict,
                    WriteCheck::check((dir + "/open/theirs").c_str()).verdict};
        // _exit leaves without running the test program's exit handlers a second time in the
        // child.
        _exit(write(fds[1], v, sizeof v) == sizeof v ? 0 : 3);
    }
    // With the parent's write end closed, a child that ends without writing gives an end of file,
    // and the read below fails instead of waiting forever.
    close(fds[1]);
    int v[2] = {-1, -1};
    ASSERT_EQ(read(fds[0], v, sizeof v), static_cast<ssize_t>(sizeof v));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(v[0], WriteCheck::DIR_NOT_WRITABLE);
    EXPECT_EQ(v[1], WriteCheck::NOT_WRITABLE);
    // The parent is still root and may write the file, so here the same path gives the overwrite
    // question rather than a refusal.
    EXPECT_EQ(WriteCheck::check((dir + "/open/theirs").c_str()).message,
              "File \"" + dir + "/open/theirs\" already exists.\nDo you want to overwrite it?");
    fs::remove_all(dir);
}

}  // namespace
