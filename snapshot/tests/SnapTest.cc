#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "decode/XWindow.h"
#include "desktop/tests/TestText.h"
#include "snapshot/PrintDialog.h"
#include "snapshot/RemoteSnap.h"
#include "snapshot/SaveDialog.h"
#include "snapshot/tests/SnapFixture.h"
#include "tests/harness/Process.h"
#include "tests/harness/ScratchHome.h"
#include "tests/harness/SmallDisk.h"
#include "ui/fileSaveWin_c.h"
#include "ui/printWin_c.h"
#include "ui/snapWin_c.h"
#include "video/VideoWin.h"

namespace {

using Bytes = std::vector<unsigned char>;
using snaptest::Shown;

// The sizes are asserted first, so XGetPixel stays inside both images. The comparison comes before
// wrong++, so every mismatch is counted but only the first five are reported one by one.
void expect_same_pixels(XImage* a, XImage* b)
{
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    int wrong = 0;
    for (int y = 0; y < a->height; ++y)
        for (int x = 0; x < a->width; ++x)
            if (XGetPixel(a, x, y) != XGetPixel(b, x, y) && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y;
    EXPECT_EQ(wrong, 0);
}

// ---- Copying what a window shows ----------------------------------------

class PictureCopy : public harness::XvfbTest {
protected:
    // Copying needs only a display, so this fixture opens a connection of its own and builds no
    // Video.
    void SetUp() override
    {
        XvfbTest::SetUp();
        d = XOpenDisplay(server().display_name().c_str());
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override
    {
        // TearDown runs even when the assertion in SetUp failed, and then d is still null.
        if (d)
            XCloseDisplay(d);
    }
    Display* d = nullptr;
};

// Rows of 1- and 8-bit pictures are padded, differently on each side;
// the copy follows each image's own row length.
TEST_F(PictureCopy, FollowsEachImagesRowLength)
{
    // The pads are in bits. A row of 23 eight-bit pixels takes 24 bytes at 32 and 23 at 8; 13
    // one-bit pixels take 4 bytes at 32 and 2 at 8; 176 take 24 at 32 and 22 at 16. The cases with
    // equal pads check that the ordinary copy works too.
    struct Case {
        int depth, w, h, pad_from, pad_to;
    } cases[] = {{8, 23, 5, 32, 8}, {8, 23, 5, 8, 32},   {8, 17, 3, 32, 32},
                 {1, 13, 4, 8, 32}, {1, 176, 3, 32, 16}, {24, 5, 3, 32, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << "-bit " << c.w << "x" << c.h);
        Shown from(d, c.depth, c.w, c.h, c.pad_from);
        Shown to(d, c.depth, c.w, c.h, c.pad_to);
        // Shown draws the same picture into both images, so the target is wiped; otherwise a copy
        // that did nothing would pass.
        std::memset(to.data.data(), 0, to.data.size());
        ASSERT_EQ(copy_picture(from.image, to.image), 0);
        expect_same_pixels(from.image, to.image);
    }
}

TEST_F(PictureCopy, RefusesPicturesThatDoNotMatch)
{
    Shown base(d, 8, 16, 8, 32);
    // Each of these differs from base in one property only: width, height or depth.
    Shown wider(d, 8, 17, 8, 32), taller(d, 8, 16, 9, 32), deeper(d, 24, 16, 8, 32);
    // Kept so that the refusal can be shown to leave the target untouched, padding included.
    Bytes before = wider.data;
    EXPECT_EQ(copy_picture(base.image, wider.image), -1);
    EXPECT_EQ(wider.data, before) << "a refused copy wrote";
    EXPECT_EQ(copy_picture(base.image, taller.image), -1);
    EXPECT_EQ(copy_picture(base.image, deeper.image), -1);
    EXPECT_EQ(copy_picture(nullptr, base.image), -1);
    EXPECT_EQ(copy_picture(base.image, nullptr), -1);
}

// ---- The plain snapshot ------------------------------------------------

class RemoteSnapTest : public snaptest::SnapFixture {};

// Goes through the states before a picture exists and expects each to be refused quietly: no pane,
// no window in the pane, no frame, no dialog, no image.
TEST_F(RemoteSnapTest, NothingHappensBeforeTheFirstPicture)
{
    EXPECT_EQ(RemoteSnap::shown_picture(nullptr), nullptr);
    VideoWin pane(video.get(), nullptr);
    EXPECT_EQ(RemoteSnap::shown_picture(&pane), nullptr) << "no window yet";
    ASSERT_EQ(pane.initialize(video->display, 0, 0, 32, 24, DECODE_1X), 0);
    EXPECT_EQ(RemoteSnap::shown_picture(&pane), nullptr) << "no frame decoded yet";
    // Set by hand in place of decoding a frame: a window alone is not enough for shown_picture,
    // which also wants at least one frame.
    pane.frames = 1;
    EXPECT_NE(RemoteSnap::shown_picture(&pane), nullptr);

    RemoteSnap snap(video.get(), nullptr);
    snap.snap_image();  // no window object: nothing
    // The picture is valid here, so the refusal is due to the dialog, which initialize has not
    // built yet.
    EXPECT_EQ(snap.take_picture(pane.window->get_image()), -1) << "no dialog built";
    snap.initialize(&parent);
    snap.show(1);
    EXPECT_EQ(snap.take_picture(nullptr), -1);
    // The refused null picture must not leave an image window behind, or the save below would have
    // something to write.
    EXPECT_EQ(snap.image_window, nullptr);
    EXPECT_EQ(snap.save_image("/tmp/never-written.ras"), -1);
    EXPECT_NE(access("/tmp/never-written.ras", F_OK), 0);
}

// The saved rasterfile, read by an independent reader, holds what the
// canvas shows.
TEST_F(RemoteSnapTest, SavedFileEqualsTheCanvas)
{
    harness::ScratchHome home;
    RemoteSnap snap(video.get(), nullptr);
    snap.initialize(&parent);
    snap.show(1);
    // Gives the dialog time to reach the screen before the picture arrives.
    pump(100);
    Shown shown(video->display, 24, 400, 300, 32);
    ASSERT_EQ(snap.take_picture(shown.image), 0);
    EXPECT_EQ(snap.width, 400);
    EXPECT_EQ(snap.height, 300);
    // The canvas must take on the picture's size, or the comparison below would read past its
    // edge.
    Dimension cw = 0, ch = 0;
    XtVaGetValues(snap.win()->snapCanvas, XtNwidth, &cw, XtNheight, &ch, nullptr);
    EXPECT_EQ(cw, 400);
    EXPECT_EQ(ch, 300);
    // Lets the canvas be drawn; its pixels are read back from the server further down.
    pump(200);

    std::string path = home.path() + "/snap.ras";
    ASSERT_EQ(snap.save_image(path.c_str()), 0);
    harness::Result r = harness::run({"/usr/bin/rasttopnm", path}, {});
    ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
    const int W = 400, H = 300;
    std::string head = "P6\n400 300\n255\n";
    ASSERT_EQ(r.out.compare(0, head.size(), head), 0) << r.out.substr(0, 20);
    // 15 header bytes and 400 * 300 * 3 = 360,000 of pixels, so the loop below cannot run off the
    // end.
    ASSERT_EQ(r.out.size(), head.size() + W * H * 3);

    // Asks the server for what the window really shows, not the client's own image, so a drawing
    // error would show as well.
    XImage* canvas =
        XGetImage(video->display, XtWindow(snap.win()->snapCanvas), 0, 0, W, H, AllPlanes, ZPixmap);
    ASSERT_NE(canvas, nullptr);
    int wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The pixel is taken as red, green and blue from the high byte down, which holds for
            // the 24-bit display used here.
            unsigned long p = XGetPixel(canvas, x, y);
            const unsigned char* rgb = reinterpret_cast<const unsigned char*>(r.out.data()) +
                                       head.size() + (y * W + x) * 3;
            if ((rgb[0] != ((p >> 16) & 0xff) || rgb[1] != ((p >> 8) & 0xff) ||
                 rgb[2] != (p & 0xff)) &&
                wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y;
        }
    // XGetImage allocated both the structure and its data, and this frees both.
    XDestroyImage(canvas);
    EXPECT_EQ(wrong, 0);
}

// A stand-in spooler that records its arguments, one a line, and a copy
// of the file it was given.
struct StandInSpooler {
    std::string dir, path, record, copy;
    explicit StandInSpooler(const std::string& d)
        : dir(d), path(d + "/lp"), record(d + "/args"), copy(d + "/copy.ps")
    {
        // The copy is made first and the record is moved into place last, so once the record
        // exists both files are complete.
        std::ofstream(path) << "#!/bin/sh\n"
                               "for a in \"$@\"; do last=\"$a\"; done\n"
                            << "cp \"$last\" " << copy << "\n"
                            << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << record
                            << ".tmp\n"
                            << "mv " << record << ".tmp " << record << "\n";
        // The stream above has already closed the script, which still needs its execute
        // permission.
        chmod(path.c_str(), 0755);
    }
    // Its arguments once it has run, or nothing after a few seconds.
    std::vector<std::string> wait_args()
    {
        // 250 tries of 20 ms make five seconds at most. If the record never comes, the stream
        // below does not open and the list is empty, so a test fails on the size and does not
        // hang.
        for (int i = 0; i < 250 && access(record.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(record);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
};

// One planned reply to an alert. The test fills in parent, ok and then; answer_cb fills in seen
// and the texts. The timer holds only its address, so it must live until the alert has been
// answered.
struct Answer {
    Widget parent = nullptr;
    bool ok = false;
    bool seen = false;
    std::string message, ok_label;
    Answer* then = nullptr;  // the alert that follows this one
};

// Plays the user: it runs from the event loop while the call that raised the alert is waiting,
// reads the alert and presses OK or Cancel.
void answer_cb(XtPointer client, XtIntervalId*)
{
    Answer* a = static_cast<Answer*>(client);
    // Looks for the alert at any depth below the parent, so the parent decides which window's
    // alert is answered.
    Widget box = XtNameToWidget(a->parent, "*alert");
    if (!box || !XtIsManaged(box)) {
        // An Xt timeout fires once, so it is set again every 20 ms until the alert is up. There is
        // no limit to the tries: arm this only where an alert is sure to come.
        XtAppAddTimeOut(XtWidgetToApplicationContext(a->parent), 20, answer_cb, a);
        return;
    }
    a->seen = true;
    // The texts are read before the button is pressed, as its callback may take the alert down.
    a->message = testtext::of(box, XmNmessageString);
    a->ok_label = testtext::of(box, XmNokLabelString);
    Widget b = XmMessageBoxGetChild(box, a->ok ? XmDIALOG_OK_BUTTON : XmDIALOG_CANCEL_BUTTON);
    // No pointer event takes place; the callbacks are called directly with the reason a real press
    // would give.
    XmPushButtonCallbackStruct cbs = {};
    cbs.reason = XmCR_ACTIVATE;
    XtCallCallbacks(b, XmNactivateCallback, &cbs);
    // Armed only after this alert has been answered, so the next reply is meant for the alert that
    // follows.
    if (a->then)
        XtAppAddTimeOut(XtWidgetToApplicationContext(a->parent), 20, answer_cb, a->then);
}

class PrintDialogTest : public snaptest::SnapFixture {
protected:
    void SetUp() override
    {
        SnapFixture::SetUp();
        spooler.reset(new StandInSpooler(home.path()));
        XrmDatabase db = XtDatabase(video->display);
        XrmPutStringResource(&db, "*spoolerCommand", spooler->path.c_str());
        snap.reset(new RemoteSnap(video.get(), nullptr));
        snap->initialize(&parent);
        snap->show(1);
        shown.reset(new Shown(video->display, 24, 32, 20, 32));
        ASSERT_EQ(snap->take_picture(shown->image), 0);
    }
    void TearDown() override
    {
        // The dialog was given a bare pointer to the snap, so it goes first.
        dialog.reset();
        snap.reset();
        shown.reset();
        SnapFixture::TearDown();
    }
    // Not part of SetUp, because the dialog takes its default printer from the environment, which
    // a test must be able to set beforehand.
    void build_dialog()
    {
        dialog.reset(new PrintDialog(video.get()));
        dialog->initialize(&parent);
        dialog->set_snap(snap.get());
        dialog->show(1);
    }
    printWin_c* w() { return dialog->win(); }
    // A file name that will be refused, and the answer to its refusal.
    std::string type_a_name_in_a_missing_directory(Answer* info)
    {
        // The toggle is set with notification, so the dialog switches to file output as it would
        // on a click.
        XmToggleButtonSetState(w()->toFileToggle, True, True);
        std::string typed = home.path() + "/missing/out.ps";
        XmTextFieldSetString(w()->fileNameText, const_cast<char*>(typed.c_str()));
        info->parent = dialog->window->widget();
        info->ok = true;
        // Armed before the caller starts to print, since printing does not return until the alert
        // has been answered.
        XtAppAddTimeOut(video->app_context, 20, answer_cb, info);
        return typed;
    }

    // Declared first and so destroyed last, after the objects that use files in it.
    harness::ScratchHome home;
    std::unique_ptr<StandInSpooler> spooler;
    std::unique_ptr<RemoteSnap> snap;
    std::unique_ptr<Shown> shown;
    std::unique_ptr<PrintDialog> dialog;
};

TEST_F(PrintDialogTest, SpoolerIsASettingAndGetsThePartsArguments)
{
    EXPECT_EQ(RemoteSnap::spooler_command(video->display), spooler->path);
    // LPDEST is set but empty, so it is passed over and the name comes from PRINTER.
    setenv("LPDEST", "", 1);
    setenv("PRINTER", "x; touch /tmp/p #", 1);
    build_dialog();
    // The name is already in the dialog's field, so the environment can be put back before
    // printing.
    unsetenv("PRINTER");
    unsetenv("LPDEST");
    // Motif returns a copy of the text, which the caller must free.
    char* name = XmTextFieldGetString(w()->printerNameText);
    EXPECT_STREQ(name, "x; touch /tmp/p #");
    XtFree(name);
    EXPECT_TRUE(XmToggleButtonGetState(w()->toPrinterToggle));
    EXPECT_TRUE(XmToggleButtonGetState(w()->landscapeToggle));
    EXPECT_FALSE(XmToggleButtonGetState(w()->portraitToggle));
    EXPECT_TRUE(XmToggleButtonGetState(w()->actualSizeToggle));
    // Only the field that belongs to the chosen destination can be typed into.
    EXPECT_TRUE(XtIsSensitive(w()->printerNameText));
    EXPECT_FALSE(XtIsSensitive(w()->fileNameText));

    dialog->print();
    std::vector<std::string> got = spooler->wait_args();
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end() - 1),
              (std::vector<std::string>{"-s", "-c", "-t", "Lumeno Video Image", "-d",
                                        "x; touch /tmp/p #"}));
    // Had a shell parsed the name, the part after the semicolon would have created this file. It
    // must arrive as plain text in one argument.
    EXPECT_NE(access("/tmp/p", F_OK), 0) << "a shell read the printer name";
    std::ifstream copy(spooler->copy);
    std::string first;
    std::getline(copy, first);
    EXPECT_EQ(first.rfind("%!PS", 0), 0u) << first;
    // Two seconds at most for the temporary file to go; it is removed after the spooler has
    // finished with it.
    for (int i = 0; i < 100 && access(got.back().c_str(), F_OK) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(access(got.back().c_str(), F_OK), 0) << "the temporary file stayed";
    // The dialog goes once the spooler has said it took the job.
    for (int i = 0; i < 250 && XtIsManaged(w()->printMessageBox); ++i)
        pump(20);
    EXPECT_FALSE(dialog->window && XtIsManaged(w()->printMessageBox)) << "dialog still up";
}

TEST_F(PrintDialogTest, EmptyPrinterNameHasNoDestinationAndDefaultsAreLw)
{
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    // With neither variable set, the built-in name is used.
    EXPECT_EQ(PrintDialog::default_printer(), "lw");
    build_dialog();
    // The user clears the field: an empty name must then mean no -d at all, not a return to the
    // default.
    XmTextFieldSetString(w()->printerNameText, const_cast<char*>(""));
    dialog->print();
    std::vector<std::string> got = spooler->wait_args();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end() - 1),
              (std::vector<std::string>{"-s", "-c", "-t", "Lumeno Video Image"}));
}

TEST_F(PrintDialogTest, ToAFileWritesPostScriptAndNoSpoolerRuns)
{
    build_dialog();
    XmToggleButtonSetState(w()->toFileToggle, True, True);
    // The two destinations exclude each other, so setting one clears the other.
    EXPECT_FALSE(XmToggleButtonGetState(w()->toPrinterToggle));
    EXPECT_TRUE(XtIsSensitive(w()->fileNameText));
    std::string path = home.path() + "/out.ps";
    XmTextFieldSetString(w()->fileNameText, const_cast<char*>(path.c_str()));
    XmToggleButtonSetState(w()->portraitToggle, True, True);
    dialog->print();
    // Read without waiting: the file must be complete when print returns.
    std::ifstream in(path);
    std::stringstream ps;
    ps << in.rdbuf();
    EXPECT_EQ(ps.str().rfind("%!PS", 0), 0u);
    // A spooler started by mistake gets a moment to leave its record.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(access(spooler->record.c_str(), F_OK), 0);
}

// ---- Saving over a file --------------------------------------------------

// Answers the next alert under parent once it is up.
class SaveDialogTest : public snaptest::SnapFixture {
protected:
    // Builds a snap that holds a 16 x 12 picture and a save dialog pointing to it. The path names
    // a file that does not exist yet, so a test that wants the overwrite question must create it
    // first.
    void SetUp() override
    {
        SnapFixture::SetUp();
        snap.reset(new RemoteSnap(video.get(), nullptr));
        snap->initialize(&parent);
        snap->show(1);
        shown.reset(new Shown(video->display, 24, 16, 12, 32));
        ASSERT_EQ(snap->take_picture(shown->image), 0);
        dialog.reset(new SaveDialog(video.get()));
        dialog->initialize(&parent);
        dialog->set_snap(snap.get());
        dialog->show(1);
        path = home.path() + "/taken.ras";
    }
    void TearDown() override
    {
        // The same order as for printing: the dialog goes before the snap it points to.
        dialog.reset();
        snap.reset();
        shown.reset();
        SnapFixture::TearDown();
    }
    // Reads in binary, as a rasterfile is not text. A missing file gives an empty string.
    std::string contents()
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The answer is armed first because save_as returns only after the alert is answered. Use it
    // only when an alert will come, since the timer goes on looking and keeps a pointer to a.
    void save_answering(bool ok, Answer* a)
    {
        a->parent = dialog->window->widget();
        a->ok = ok;
        XtAppAddTimeOut(video->app_context, 20, answer_cb, a);
        dialog->save_as(path.c_str());
    }

    harness::ScratchHome home;
    std::unique_ptr<RemoteSnap> snap;
    std::unique_ptr<Shown> shown;
    std::unique_ptr<SaveDialog> dialog;
    std::string path;
};

TEST_F(SaveDialogTest, ANewFileIsWrittenAndTheDialogHides)
{
    // No answer is armed, because a new file must be written without a question.
    dialog->save_as(path.c_str());
    // The four bytes every Sun rasterfile begins with.
    EXPECT_EQ(contents().compare(0, 4, "\x59\xa6\x6a\x95"), 0) << "not a rasterfile";
    EXPECT_FALSE(XtIsManaged(dialog->win()->fileForm));
}

// Saving into a directory that is not there says so and keeps the dialog.
TEST_F(SaveDialogTest, AMissingDirectoryIsToldAndKeepsTheDialog)
{
    // The directory is never created, so opening the file fails with the system's own error text,
    // which the alert must repeat.
    path = home.path() + "/missing/taken.ras";
    Answer error;
    error.parent = dialog->window->widget();
    error.ok = true;
    XtAppAddTimeOut(video->app_context, 20, answer_cb, &error);
    dialog->save_as(path.c_str());
    ASSERT_TRUE(error.seen) << "nothing said";
    EXPECT_EQ(error.message,
              "The picture could not be saved in\n" + path + ":\nNo such file or directory");
    EXPECT_TRUE(XtIsManaged(dialog->win()->fileForm));
}

TEST_F(SaveDialogTest, OverwritingAsksAndDecliningWritesNothing)
{
    // Content that could not pass for a rasterfile, so both outcomes can be told from the file
    // alone.
    std::ofstream(path) << "keep me";
    Answer no;
    save_answering(false, &no);
    ASSERT_TRUE(no.seen);
    EXPECT_EQ(no.message, path + " already exists.\nDo you want to overwrite it?");
    EXPECT_EQ(no.ok_label, "Overwrite");
    EXPECT_EQ(contents(), "keep me");
    EXPECT_TRUE(XtIsManaged(dialog->win()->fileForm)) << "a refusal keeps the dialog up";

    // The same dialog is used again: after a refusal the user can try once more and agree this
    // time.
    Answer yes;
    save_answering(true, &yes);
    ASSERT_TRUE(yes.seen);
    EXPECT_EQ(contents().compare(0, 4, "\x59\xa6\x6a\x95"), 0);
}

TEST_F(PrintDialogTest, AFileNameThatCannotBeUsedKeepsTheDialogUp)
{
    // Must come before the helper below, which uses the dialog's widgets.
    build_dialog();
    Answer info;
    std::string typed = type_a_name_in_a_missing_directory(&info);
    dialog->print();
    ASSERT_TRUE(info.seen);
    EXPECT_NE(info.message.find(home.path() + "/missing"), std::string::npos) << info.message;
    EXPECT_TRUE(XtIsManaged(w()->printMessageBox));
    char* now = XmTextFieldGetString(w()->fileNameText);
    // The typed name stays in the field, so the user can correct it and need not type it again.
    EXPECT_EQ(typed, now);
    XtFree(now);
    EXPECT_NE(access(spooler->record.c_str(), F_OK), 0);
}

// Pressing Save as..., Print... and a Print that is refused leaves every
// window up: a failed save must not lose the picture.
TEST_F(PrintDialogTest, SnapshotAndPrintDialogStayUpOnTheirButtons)
{
    SaveDialog save(video.get());
    save.initialize(&parent);
    build_dialog();
    // build_dialog has already shown it. It is hidden again so that only the Print... button can
    // bring it up.
    dialog->show(0);
    // The snapshot's buttons reach the dialogs through the video, so both pointers must be set
    // before a press.
    video->save_dialog = &save;
    video->print_dialog = dialog.get();
    snapWin_c* sw = snap->win();
    auto press = [](Widget b) {
        XmPushButtonCallbackStruct cbs = {};
        cbs.reason = XmCR_ACTIVATE;
        XtCallCallbacks(b, XmNactivateCallback, &cbs);
    };
    press(sw->saveButton);
    EXPECT_TRUE(XtIsManaged(sw->snapMessageBox)) << "Save as... closed the snapshot";
    EXPECT_TRUE(XtIsManaged(save.win()->fileForm));
    press(sw->snapPrintButton);
    EXPECT_TRUE(XtIsManaged(sw->snapMessageBox)) << "Print... closed the snapshot";
    // Asserted and not merely expected, because the rest of the test works in this dialog.
    ASSERT_TRUE(XtIsManaged(w()->printMessageBox));

    Answer info;
    std::string typed = type_a_name_in_a_missing_directory(&info);
    press(w()->printButton);
    EXPECT_TRUE(info.seen);
    EXPECT_TRUE(XtIsManaged(w()->printMessageBox)) << "a refused name closed the dialog";
    EXPECT_TRUE(XtIsManaged(sw->snapMessageBox));
    // save is a local and dialog belongs to the fixture, so the video must not keep pointers to
    // them after the test.
    video->save_dialog = nullptr;
    video->print_dialog = nullptr;
}

// A print command that is missing or fails is told, with the cause and
// what to do, and the dialog stays for another try.
TEST_F(PrintDialogTest, AMissingOrFailingSpoolerIsToldAndKeepsTheDialog)
{
    // The last field is a part of the expected message, as the full text also carries the
    // command's path or other details.
    struct Case {
        const char* name;
        const char* script;  // null: no such program
        const char* said;
    } cases[] = {
        {"missing", nullptr, "cannot be run (No such file or directory)"},
        {"failing", "#!/bin/sh\necho 'lp: no such printer' >&2\nexit 3\n",
         "The print command failed (exit status 3)"},
    };
    build_dialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = home.path() + "/" + c.name + "-lp";
        // For the missing command nothing is written, so the path names no file.
        if (c.script) {
            std::ofstream(path) << c.script;
            chmod(path.c_str(), 0755);
        }
        XrmDatabase db = XtDatabase(video->display);
        // The setting changes after the dialog was built, so the command has to be looked up for
        // each print and not remembered.
        XrmPutStringResource(&db, "*spoolerCommand", path.c_str());
        Answer error;
        // A spooler that cannot be run is told over the snapshot, as the
        // job never starts; its failure over the dialog waiting for it.
        error.parent = c.script ? dialog->window->widget() : snap->shell();
        error.ok = true;
        XtAppAddTimeOut(video->app_context, 20, answer_cb, &error);
        XmPushButtonCallbackStruct cbs = {};
        cbs.reason = XmCR_ACTIVATE;
        XtCallCallbacks(w()->printButton, XmNactivateCallback, &cbs);
        // A failing command is reported only after it has ended, so the toolkit must be served
        // meanwhile: 250 rounds of 20 ms or a little more.
        for (int i = 0; i < 250 && !error.seen; ++i)
            pump(20);
        ASSERT_TRUE(error.seen) << "nothing said";
        EXPECT_NE(error.message.find(c.said), std::string::npos) << error.message;
        if (!c.script) {
            EXPECT_NE(error.message.find(path), std::string::npos) << error.message;
        }
        EXPECT_TRUE(XtIsManaged(w()->printMessageBox)) << "the dialog went as if printed";
        // The button has to be usable again after the failure, or the open dialog would be of no
        // help.
        EXPECT_TRUE(XtIsSensitive(w()->printButton));
    }
    // The fixture's working spooler must not have been run in place of the configured one.
    EXPECT_NE(access(spooler->record.c_str(), F_OK), 0);
}

// ---- A disk that is full -------------------------------------------------

// The name typed into the file widget and its OK pressed: the write fails,
// the user is told why, and the dialog stays with the name for another try.
TEST_F(SaveDialogTest, AFullDiskIsToldAndKeepsTheDialogWithTheName)
{
    harness::SmallDisk disk(64 * 1024);
    if (!disk.available())
        GTEST_SKIP() << "no small disk: " << disk.why();
    // Filled before the save, so creating or writing the picture meets a full disk.
    ASSERT_TRUE(disk.fill(0));
    std::string typed = disk.file("taken.ras");
    // The field and the button belong to the file browser widget and are found by name, so the
    // test goes the same way as a user and not through save_as.
    Widget field = XtNameToWidget(dialog->win()->fileBrowser, "*textField");
    Widget ok = XtNameToWidget(dialog->win()->fileBrowser, "*okButton");
    ASSERT_TRUE(field && ok);
    // The name is set before OK is pressed, as the button's callback takes it from there.
    XmTextFieldSetString(field, const_cast<char*>(typed.c_str()));
    Answer error;
    error.parent = dialog->window->widget();
    error.ok = true;
    XtAppAddTimeOut(video->app_context, 20, answer_cb, &error);
    XmPushButtonCallbackStruct cbs = {};
    cbs.reason = XmCR_ACTIVATE;
    XtCallCallbacks(ok, XmNactivateCallback, &cbs);

    ASSERT_TRUE(error.seen) << "no error shown";
    EXPECT_EQ(error.message,
              "The picture could not be saved in\n" + typed + ":\nNo space left on device");
    EXPECT_TRUE(XtIsManaged(dialog->win()->fileForm)) << "the dialog went as if saved";
    char* now = XmTextFieldGetString(field);
    EXPECT_EQ(typed, now);
    XtFree(now);
    // A failed save has to remove whatever it began to write.
    EXPECT_TRUE(disk.names().empty()) << "a part of the picture is left";
}

TEST_F(PrintDialogTest, AFullDiskIsToldAndKeepsTheDialogWithTheName)
{
    harness::SmallDisk disk(64 * 1024);
    if (!disk.available())
        GTEST_SKIP() << "no small disk: " << disk.why();
    std::string typed = disk.file("out.ps");
    // Written while there is still room. It is the file that must survive the failed print.
    std::ofstream(typed) << "%!PS last week's\n";
    ASSERT_TRUE(disk.fill(0));
    build_dialog();
    XmToggleButtonSetState(w()->toFileToggle, True, True);
    XmTextFieldSetString(w()->fileNameText, const_cast<char*>(typed.c_str()));
    // First the question whether to overwrite, then the error.
    Answer overwrite, error;
    overwrite.parent = error.parent = dialog->window->widget();
    overwrite.ok = error.ok = true;
    XtAppAddTimeOut(video->app_context, 20, answer_cb, &overwrite);
    // Set after the timer is armed but before any event is served, so it is in place when the
    // first answer runs.
    overwrite.then = &error;
    dialog->print();
    ASSERT_TRUE(overwrite.seen);
    ASSERT_TRUE(error.seen) << "no error shown";
    EXPECT_EQ(error.message,
              "The picture could not be printed to\n" + typed + ":\nNo space left on device");
    EXPECT_TRUE(XtIsManaged(w()->printMessageBox)) << "the dialog went as if printed";
    char* now = XmTextFieldGetString(w()->fileNameText);
    EXPECT_EQ(typed, now);
    XtFree(now);
    std::ifstream in(typed);
    std::string first;
    std::getline(in, first);
    // The user agreed to overwrite, yet the old page must stay until the new one has been written
    // completely.
    EXPECT_EQ(first, "%!PS last week's") << "the old file is lost";
    // Nothing besides the old file: a partly written page under another name would show up here.
    EXPECT_EQ(disk.names(), std::vector<std::string>{"out.ps"});
}

// Root may write anything: the refusal is seen as an ordinary user, in a
// child with a connection of its own.
TEST_F(SaveDialogTest, AFileWithoutWritePermissionIsRefusedWithTheMessage)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    // mkdtemp writes the chosen name into this array, so it cannot be a string constant.
    char tmpl[] = "/tmp/lv-snap-ro-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    // Open to everyone, so the other user can reach the file and the refusal can come only from
    // the file's own mode.
    chmod(dir.c_str(), 0777);
    std::string ro = dir + "/theirs.ras";
    std::ofstream(ro) << "theirs";
    chmod(ro.c_str(), 0644);
    // The same file gives ASK for root, who can write it, and a name not in use gives WRITE. The
    // child below meets the third outcome.
    EXPECT_EQ(SaveDialog::overwrite_check(ro.c_str()), SaveDialog::ASK) << "root may write";
    EXPECT_EQ(SaveDialog::overwrite_check((dir + "/new.ras").c_str()), SaveDialog::WRITE);

    // The child reports through a pipe, as test failures recorded in its memory would not reach
    // the parent.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The group is changed first: once the user id is given up, the process may no longer
        // change its group.
        if (setgid(65534) < 0 || setuid(65534) < 0)
            _exit(2);
        std::vector<std::string> a = {"lumenovid", "-display", server().display_name()};
        std::vector<char*> av;
        for (auto& s : a)
            av.push_back(&s[0]);
        av.push_back(nullptr);
        // Counts the three arguments without the closing null pointer.
        int ac = 3;
        Video v(ac, av.data());
        Widget shell = XtVaAppCreateShell("lumenovid", "LumenoVideo", applicationShellWidgetClass,
                                          v.display, XtNwidth, 50, XtNheight, 50, nullptr);
        XtRealizeWidget(shell);
        xd_XtWidget_c p;
        p._xd_rootwidget = shell;
        SaveDialog d(&v);
        d.initialize(&p);
        d.show(1);
        Answer info;
        info.parent = d.window->widget();
        info.ok = true;
        XtAppAddTimeOut(v.app_context, 20, answer_cb, &info);
        bool go = d.ok_to_overwrite(ro.c_str());
        // Two digits and the text: the first says whether to go ahead, the second whether an alert
        // was seen. "01" is a refusal that was told to the user.
        std::string out = std::string(go ? "1" : "0") + (info.seen ? "1" : "0") + info.message;
        // _exit skips the destructors and exit handlers inherited from the parent, which could
        // disturb its server and test run. The exit codes 2 and 3 tell a failed change of user
        // from a short write.
        _exit(write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 3);
    }
    // The parent closes its own write end; otherwise the loop below would never see the end of the
    // pipe.
    close(fds[1]);
    std::string got;
    char buf[512];
    ssize_t n;
    // Reads to the end before waiting for the child, so the child cannot get stuck on a full pipe.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        got.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // The text is compared only when the child ended normally with 0, so a crash is not mistaken
    // for a wrong message.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(got, "01You do not have write permission for\n" + ro);
    std::ifstream in(ro);
    std::string left;
    std::getline(in, left);
    EXPECT_EQ(left, "theirs");
    // The directory can be removed only once it is empty, so the file goes first.
    unlink(ro.c_str());
    rmdir(dir.c_str());
}

}  // namespace
