/*
 * Drives the file chooser as a user would, on a virtual X server with real pointer and key events
 * sent by xdotool. Each test gets a new directory tree, shell and widget, while the display
 * connection is shared by the suite. The widget's callbacks append to the vectors in calls, and
 * the tests compare these with the widget's resources, list items and labels. After each input the
 * event loop has to be pumped before anything is checked, which the input helpers do themselves.
 */
#include <gtest/gtest.h>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/List.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/harness/LabelText.h"
#include "tests/harness/XtApp.h"
#include "tests/harness/XvfbTest.h"
#include "widgets/XmpFile.h"

namespace {

// A copy of one callback's data. The strings are std::string because the widget's own last only
// for the call.
struct Record {
    int reason;
    int type;
    std::string file, name, dir, filter;
};

struct Calls {
    std::vector<Record> file, directory, browse, cancel, help;
};

// Client data is the vector to append to, so one function serves all five callbacks. It reads the
// full XmpFileCallbackStruct and needs every string in it to be non-null.
void record(Widget, XtPointer client, XtPointer call)
{
    auto* list = static_cast<std::vector<Record>*>(client);
    auto* cb = static_cast<XmpFileCallbackStruct*>(call);
    list->push_back({cb->reason, cb->currentFileType, cb->currentFile, cb->currentFileName,
                     cb->currentDirectory, cb->currentFilter});
}

// XmStringUnparse returns allocated text, which is copied and then freed with XtFree.
std::string plain(XmString s)
{
    char* t = static_cast<char*>(
        XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    std::string out = t ? t : "";
    XtFree(t);
    return out;
}

using harness::label_text;

// The pointer read back belongs to the widget, so it is copied at once and not freed. A null
// resource reads as an empty string.
std::string string_resource(Widget w, const char* name)
{
    char* s = nullptr;
    XtVaGetValues(w, name, &s, nullptr);
    return s ? s : "";
}

void expect_record(const Record& r, int reason, int type, const std::string& file)
{
    EXPECT_EQ(r.reason, reason);
    EXPECT_EQ(r.type, type);
    EXPECT_EQ(r.file, file);
}

void touch(const std::string& path)
{
    close(open(path.c_str(), O_CREAT | O_WRONLY, 0644));
}

// Two visible subdirectories, one visible file and three hidden
// entries; "alpha" holds a picture and a text.
class FileWidget : public harness::XvfbTest {
protected:
    // One connection for the suite: Motif keeps per-display caches that
    // a display reopened at the same address would find stale.
    static void SetUpTestSuite()
    {
        XvfbTest::SetUpTestSuite();
        // Without a running server x stays null, and the check in SetUp stops each test before it
        // uses the connection.
        if (server().ok())
            x = new harness::XtApp(server().display_name());
    }
    static void TearDownTestSuite()
    {
        // Undoes the setup in reverse order: the connection is closed before the base class does
        // its own teardown.
        delete x;
        x = nullptr;
        XvfbTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        XvfbTest::SetUp();
        char tmpl[] = "/tmp/lv-xmpfile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        top_dir = std::string(tmpl) + "/";
        // Directories come first, since two of the files below are created inside alpha.
        for (const char* d : {"alpha", "Beta", ".cache"})
            ASSERT_EQ(mkdir((top_dir + d).c_str(), 0755), 0);
        for (const char* f :
             {"shot.ras", ".profile", ".notes.txt", "alpha/pic.ras", "alpha/readme.txt"})
            touch(top_dir + f);

        ASSERT_TRUE(x && x->ok());
        // The connection outlives a test, so warnings from an earlier one must not count against
        // this one.
        x->warnings.clear();
        // XmDO_NOTHING keeps Motif from destroying the shell on a close request, so the shell is
        // still there for the checks and for TearDown.
        shell = XtVaAppCreateShell("test", "Test", topLevelShellWidgetClass, x->display, XtNx, 0,
                                   XtNy, 0, XmNdeleteResponse, XmDO_NOTHING, nullptr);
        Arg args[1];
        XtSetArg(args[0], XmpNcurrentDirectory, top_dir.c_str());
        fw = XmpCreateFile(shell, "fileBrowser", args, 1);
        // The widget keeps pointers into calls. That holds because calls is a fixture member and
        // TearDown destroys the shell before the fixture goes away.
        XtAddCallback(fw, XmpNfileCallback, record, &calls.file);
        XtAddCallback(fw, XmpNdirectoryCallback, record, &calls.directory);
        XtAddCallback(fw, XmpNbrowseCallback, record, &calls.browse);
        XtAddCallback(fw, XmNcancelCallback, record, &calls.cancel);
        XtAddCallback(fw, XmNhelpCallback, record, &calls.help);
        // Managed before the shell is realized, so the shell takes its first size from the widget.
        XtManageChild(fw);
        XtRealizeWidget(shell);
        x->pump(100);
        // Looked up now so that a missing child fails here with its name, not later as a null
        // widget.
        for (const char* n : {"fileList", "statusLabel", "textField", "goUpButton", "showHidden",
                              "helpButton", "directory"})
            ASSERT_NE(XtNameToWidget(fw, (std::string("*") + n).c_str()), nullptr) << n;
        list = XtNameToWidget(fw, "*fileList");
        text = XtNameToWidget(fw, "*textField");
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped early, and then there may be no shell to destroy.
        if (shell) {
            XtDestroyWidget(shell);
            x->pump(10);
        }
        system(("rm -rf " + top_dir).c_str());
    }

    // The leading * finds the child at any depth below the widget. The result is null if there is
    // none.
    Widget child(const char* name) { return XtNameToWidget(fw, (std::string("*") + name).c_str()); }
    std::string status() { return label_text(child("statusLabel")); }
    std::vector<std::string> items()
    {
        XmStringTable t = nullptr;
        int n = 0;
        // The item table read back is the list's own, so it is only copied from, not freed.
        XtVaGetValues(list, XmNitems, &t, XmNitemCount, &n, nullptr);
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i)
            out.push_back(plain(t[i]));
        return out;
    }

    // Turns a point in the widget's window into screen coordinates, which are what xdotool moves
    // the pointer to. The widget has to be realized to have a window.
    void root_point(Widget w, int wx, int wy, int* rx, int* ry)
    {
        Window unused;
        XTranslateCoordinates(x->display, XtWindow(w), DefaultRootWindow(x->display), wx, wy, rx,
                              ry, &unused);
    }
    void pointer_to(int rx, int ry)
    {
        ASSERT_EQ(x->run_tool({"xdotool", "mousemove", std::to_string(rx), std::to_string(ry)}), 0);
        // Lets the widgets handle the pointer's arrival before a button press follows.
        x->pump(50);
    }
    // Clicks the middle of the widget. A failed ASSERT in this or another helper ends only the
    // helper; the calling test goes on.
    void click(Widget w)
    {
        int rx, ry;
        root_point(w, w->core.width / 2, w->core.height / 2, &rx, &ry);
        pointer_to(rx, ry);
        ASSERT_EQ(x->run_tool({"xdotool", "click", "1"}), 0);
        x->pump(150);
    }
    void double_click_item(int pos)
    {
        Position ix, iy;
        Dimension iw, ih;
        // List positions count from 1, and the call fails for an item that is not scrolled into
        // view. The bounds are relative to the list's window, so root_point takes them as they
        // are.
        ASSERT_TRUE(XmListPosToBounds(list, pos, &ix, &iy, &iw, &ih));
        int rx, ry;
        root_point(list, ix + iw / 2, iy + ih / 2, &rx, &ry);
        pointer_to(rx, ry);
        // Presses only 10 ms apart fall within the double-click interval and are taken as one
        // double-click.
        ASSERT_EQ(x->run_tool({"xdotool", "click", "--repeat", "2", "--delay", "10", "1"}), 0);
        x->pump(150);
    }
    // Keys go to the text field, as a user clicking into it would have it.
    void focus_text()
    {
        // Two steps, because the X server sends keys to the window with the input focus, while
        // XmProcessTraversal only picks the widget inside that shell which receives them.
        XSetInputFocus(x->display, XtWindow(shell), RevertToParent, CurrentTime);
        x->pump(50);
        XmProcessTraversal(text, XmTRAVERSE_CURRENT);
        x->pump(50);
    }
    void keys(const std::vector<std::string>& names)
    {
        // The names are xdotool key names, such as ctrl+End. They go out in one run, 20 ms apart,
        // in the order given.
        std::vector<std::string> argv = {"xdotool", "key", "--delay", "20"};
        argv.insert(argv.end(), names.begin(), names.end());
        ASSERT_EQ(x->run_tool(argv), 0);
        x->pump(150);
    }
    void type_line(const std::string& s)
    {
        focus_text();
        // Browsing and earlier lines leave text in the field, and the new text would be added to
        // it. The cast is needed because Motif takes a non-const char*.
        XmTextFieldSetString(text, const_cast<char*>(""));
        ASSERT_EQ(x->run_tool({"xdotool", "type", "--delay", "10", s}), 0);
        keys({"Return"});
    }

    std::string top_dir;
    inline static harness::XtApp* x = nullptr;
    Widget shell = nullptr, fw = nullptr, list = nullptr, text = nullptr;
    Calls calls;
};

TEST_F(FileWidget, ListsAndCountsTheDirectory)
{
    // The 3 hidden are .cache, .profile and .notes.txt. The files inside alpha do not count, as
    // only one level is read.
    EXPECT_EQ(status(), "2 Directories, 1 File (3 Hidden)");
    // Directories come before files, and alpha before Beta because case is ignored; by byte value
    // Beta would be first.
    EXPECT_EQ(items(), (std::vector<std::string>{"alpha/", "Beta/", "shot.ras"}));
    EXPECT_EQ(label_text(child("directory")), top_dir);
    EXPECT_EQ(string_resource(fw, XmpNcurrentDirectory), top_dir);
    EXPECT_EQ(label_text(child("directoryLabel")), "Directory:");
    EXPECT_EQ(label_text(child("goUpButton")), "../ (Go up one directory level)");
    EXPECT_EQ(label_text(child("showHidden")), "Show Hidden");
    EXPECT_EQ(label_text(child("textLabel")), "File:");
    EXPECT_EQ(label_text(child("okButton")), "Ok");

    // The toggle, clicked, lists the hidden entries too.
    click(child("showHidden"));
    Boolean shown = False;
    XtVaGetValues(fw, XmpNshowHidden, &shown, nullptr);
    EXPECT_TRUE(shown);
    EXPECT_EQ(status(), "3 Directories, 3 Files (None Hidden)");
    EXPECT_EQ(items(), (std::vector<std::string>{".cache/", "alpha/", "Beta/", ".notes.txt",
                                                 ".profile", "shot.ras"}));
    // Set by the program this time instead of by a click, which must bring the counts back in the
    // same way.
    XtVaSetValues(fw, XmpNshowHidden, False, nullptr);
    EXPECT_EQ(status(), "2 Directories, 1 File (3 Hidden)");

    // Formats are resources: one that asks for more than a number is
    // shown as written, never handed to printf.
    XtVaSetValues(fw, XmpNhiddenPluralFormat, "(%s%n hidden %d)", XmpNfileOneFormat, "%d file, ",
                  nullptr);
    // One file selects the fileOne format and three hidden entries the hiddenPlural one. The %s
    // makes the whole of that text print as written, so even its %d stays.
    EXPECT_EQ(status(), "2 Directories, 1 file, (%s%n hidden %d)");
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(x->warnings.empty()) << x->warnings.front();
}

TEST_F(FileWidget, TypedTextFiltersChangesDirectoryAndChoosesFiles)
{
    // A pattern filters and chooses nothing.
    type_line("*.ras");
    EXPECT_EQ(string_resource(fw, XmpNcurrentFilter), "*.ras");
    // shot.ras is the file that matches. Of the hidden entries only .cache is left, since the
    // pattern applies to files and the two hidden files do not match it.
    EXPECT_EQ(status(), "2 Directories, 1 File (1 Hidden)");
    EXPECT_TRUE(calls.file.empty());
    EXPECT_TRUE(calls.directory.empty());

    // A subdirectory's name changes into it: the directory callback, not
    // the file callback; the filter stays.
    type_line("alpha");
    // ASSERT rather than EXPECT, because the next checks index into the vector.
    ASSERT_EQ(calls.directory.size(), 1u);
    EXPECT_TRUE(calls.file.empty());
    expect_record(calls.directory[0], XmpCR_DIRECTORY, XmpFILE_DIRECTORY, top_dir + "alpha/");
    EXPECT_EQ(calls.directory[0].filter, "*.ras");
    EXPECT_EQ(string_resource(fw, XmpNcurrentDirectory), top_dir + "alpha/");
    // readme.txt is missing because the *.ras filter typed earlier still holds.
    EXPECT_EQ(items(), (std::vector<std::string>{"pic.ras"}));
    EXPECT_EQ(status(), "No Directories, 1 File (None Hidden)");

    // Go up.
    click(child("goUpButton"));
    ASSERT_EQ(calls.directory.size(), 2u);
    // For a change of directory, currentFile is the new directory itself, with its closing slash.
    EXPECT_EQ(calls.directory[1].file, top_dir);
    EXPECT_EQ(string_resource(fw, XmpNcurrentDirectory), top_dir);

    // A new name in a readable directory is a file chosen, as a save
    // needs; one in a directory that does not exist is nothing.
    type_line("alpha/new.ras");
    ASSERT_EQ(calls.file.size(), 1u);
    expect_record(calls.file[0], XmpCR_FILE, XmpFILE_REGULAR, top_dir + "alpha/new.ras");
    EXPECT_EQ(calls.file[0].name, "new.ras");
    // Choosing a file in another directory also moves the current directory there, but without a
    // directory callback: the count checked below is still 2.
    EXPECT_EQ(string_resource(fw, XmpNcurrentDirectory), top_dir + "alpha/");
    EXPECT_EQ(string_resource(fw, XmpNcurrentFile), top_dir + "alpha/new.ras");
    type_line("nowhere/x.ras");
    // The text now resolves against alpha/, which has no subdirectory nowhere, so neither callback
    // is called.
    EXPECT_EQ(calls.file.size(), 1u);
    EXPECT_EQ(calls.directory.size(), 2u);
    EXPECT_TRUE(x->warnings.empty()) << x->warnings.front();
}

TEST_F(FileWidget, ListKeysBrowseAndDoubleClickChooses)
{
    // Down from the text field walks the list; each step is browsed and
    // put into the field, so Return acts on it.
    focus_text();
    keys({"Down", "Down"});
    // The first Down selects alpha/ and the second Beta/, with one browse callback for each.
    ASSERT_EQ(calls.browse.size(), 2u);
    expect_record(calls.browse[1], XmpCR_DIRECTORY, XmpFILE_DIRECTORY, top_dir + "Beta/");
    // The field hands out an allocated copy, which the caller frees with XtFree.
    char* typed = XmTextFieldGetString(text);
    EXPECT_STREQ(typed, "Beta/");
    XtFree(typed);
    keys({"ctrl+End"});
    expect_record(calls.browse.back(), XmpCR_FILE, XmpFILE_REGULAR, top_dir + "shot.ras");
    keys({"ctrl+Home"});
    // A directory's name carries its closing slash here too, just as the list shows it.
    EXPECT_EQ(calls.browse.back().name, "alpha/");
    // The field holds alpha/ from the last browse, so Return changes into it without any typing.
    keys({"Return"});
    ASSERT_EQ(calls.directory.size(), 1u);
    EXPECT_EQ(calls.directory[0].file, top_dir + "alpha/");
    // Goes back to the top directory, where the positions used below are 1 for alpha/, 2 for Beta/
    // and 3 for shot.ras.
    click(child("goUpButton"));
    EXPECT_EQ(calls.directory.size(), 2u);

    // A double-click on the file chooses it.
    double_click_item(3);
    ASSERT_EQ(calls.file.size(), 1u);
    const Record& f = calls.file[0];
    expect_record(f, XmpCR_FILE, XmpFILE_REGULAR, top_dir + "shot.ras");
    EXPECT_EQ(f.name, "shot.ras");
    EXPECT_EQ(f.dir, top_dir);
    // No filter was set in this test, so this is the default.
    EXPECT_EQ(f.filter, "*");
    int type = 0;
    XtVaGetValues(fw, XmpNcurrentFileType, &type, nullptr);
    EXPECT_EQ(type, XmpFILE_REGULAR);
    EXPECT_EQ(string_resource(fw, XmpNcurrentFileName), "shot.ras");
    // And on a directory, changes into it.
    double_click_item(1);
    // The third change: into alpha/ with Return, up with the button, and into alpha/ again.
    ASSERT_EQ(calls.directory.size(), 3u);
    EXPECT_EQ(string_resource(fw, XmpNcurrentDirectory), top_dir + "alpha/");
    EXPECT_TRUE(x->warnings.empty()) << x->warnings.front();
}

TEST_F(FileWidget, ButtonsAndWindowCloseReachTheirCallbacks)
{
    // Help is raised by its button, not the help key, because record reads fields that the key's
    // callback data does not have.
    click(child("helpButton"));
    EXPECT_EQ(calls.help.size(), 1u);
    click(child("cancelButton"));
    ASSERT_EQ(calls.cancel.size(), 1u);
    EXPECT_EQ(calls.cancel[0].reason, XmCR_CANCEL);
    // Escape is pressed with the focus in the text field, where it must act as Cancel.
    focus_text();
    keys({"Escape"});
    EXPECT_EQ(calls.cancel.size(), 2u);

    // The window manager's close request, as a window manager sends it.
    Atom protocols = XInternAtom(x->display, "WM_PROTOCOLS", False);
    Atom del = XInternAtom(x->display, "WM_DELETE_WINDOW", False);
    Atom* have = nullptr;
    int n = 0;
    // A window manager sends the close request only to windows that list WM_DELETE_WINDOW among
    // their protocols, so that is checked before one is sent.
    ASSERT_TRUE(XGetWMProtocols(x->display, XtWindow(shell), &have, &n));
    EXPECT_NE(std::find(have, have + n, del), have + n);
    XFree(have);
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = XtWindow(shell);
    ev.xclient.message_type = protocols;
    // Format 32 means the data is read as the longs in data.l: the protocol's atom first, then a
    // time.
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(del);
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is this process.
    XSendEvent(x->display, XtWindow(shell), False, NoEventMask, &ev);
    x->pump(100);
    EXPECT_EQ(calls.cancel.size(), 3u);
    EXPECT_TRUE(calls.file.empty());
}

TEST_F(FileWidget, LaysOutAndResizes)
{
    // The list's parent is measured, not the list, because its position is the one that compares
    // with the other children.
    Widget sw = XtParent(list);
    Widget ok = child("okButton"), help = child("helpButton"), caption = child("fileCaption");
    // The first row below the widget. Positions are relative to the parent, so only children of
    // the same parent can be compared.
    auto bottom = [](Widget w) { return w->core.y + static_cast<int>(w->core.height); };
    auto check = [&] {
        for (Widget w : {child("directory"), sw, child("statusLabel"), caption, ok, help}) {
            EXPECT_GE(w->core.x, 0) << XtName(w);
            EXPECT_LE(w->core.x + static_cast<int>(w->core.width), fw->core.width) << XtName(w);
            EXPECT_LE(bottom(w), fw->core.height) << XtName(w);
        }
        // Strictly less asks for a gap of at least one pixel: if the list ends at 30, the caption
        // must start at 31 or lower down.
        EXPECT_LT(bottom(sw), caption->core.y);
        EXPECT_LT(bottom(caption), ok->core.y);
        EXPECT_EQ(ok->core.y, help->core.y);
        EXPECT_LT(ok->core.x, help->core.x);
        // The text field is stretched across its row.
        EXPECT_GT(text->core.width, caption->core.width / 2);
    };
    // Run at the natural size first and again after the resize, as the same rules must hold for
    // both.
    check();
    EXPECT_GE(sw->core.width, 300);
    // Copied before the resize, because the core fields change in place.
    Dimension list_w = sw->core.width, list_h = sw->core.height;
    XtVaSetValues(shell, XtNwidth, fw->core.width + 200, XtNheight, fw->core.height + 150, nullptr);
    x->pump(100);
    // The list takes up the whole growth in both directions, so the rows around it keep their
    // heights.
    EXPECT_EQ(sw->core.width, list_w + 200);
    EXPECT_EQ(sw->core.height, list_h + 150);
    check();
}

}  // namespace
