/*
 * Checks dialogs from the plain arithmetic of their placement up to real windows. The arithmetic
 * and file tests need no display; the others run on an X server with a main window that serves as
 * parent and anchor. FormDialog is a minimal dialog that counts how often it is built and
 * destroyed, which shows whether a repeated call did its work twice.
 */
#include <gtest/gtest.h>

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>

#include "tests/harness/XtApp.h"
#include "tests/harness/XvfbTest.h"
#include "ui/Dialog.h"
#include "ui/xd_TopLevelShell_c.h"
#include "ui/xd_XmDialog_c.h"

namespace {

TEST(DialogPlace, Arithmetic)
{
    // The fields are the anchor, the reference, the dialog's size, the screen's size and the
    // expected place. In the first case x is 0 + 320 + 12 less 6 for the frame, 326, and y is 0
    // less 22, so a negative y is a valid result. The exact fit is 0 + 100 + 100 + 12 = 212, the
    // full screen width.
    struct Case {
        DialogRect anchor, ref;
        unsigned short w, h;
        int sw, sh;
        DialogPlace want;
    } cases[] = {
        // Room on the right: beside the reference, tops aligned.
        {{0, 0, 320, 240}, {0, 0, 320, 240}, 320, 240, 1152, 900, {326, -22}},
        {{0, 0, 320, 240}, {335, 10, 320, 240}, 320, 240, 1152, 900, {661, -12}},
        // Exactly fitting still goes right.
        {{0, 0, 100, 100}, {0, 0, 100, 100}, 100, 100, 212, 900, {106, -22}},
        // 700 + 100 + 400 + 12 > 1152: below the reference, at the anchor's x.
        {{20, 30, 300, 200}, {700, 100, 100, 100}, 400, 300, 1152, 900, {14, 212}},
        // Less room below than above: above the anchor.
        {{20, 700, 300, 200}, {700, 600, 100, 100}, 400, 300, 1152, 900, {14, 344}},
    };
    for (const Case& c : cases) {
        DialogPlace p = dialog_place(c.anchor, c.ref, c.w, c.h, c.sw, c.sh);
        EXPECT_EQ(p.x, c.want.x);
        EXPECT_EQ(p.y, c.want.y);
    }
}

// A dialog whose window is a form dialog under a top-level shell.
class FormDialog : public Dialog {
public:
    FormDialog(Widget parent, int w, int h) : Dialog(nullptr), parent_(parent), w_(w), h_(h) {}
    // Builds the window without showing it: the form stays unmanaged, and managing it is what
    // would pop up the dialog shell.
    void initialize() override
    {
        ++builds;
        auto* d = new xd_XmDialog_c();
        d->_xd_rootwidget =
            XtVaCreatePopupShell("dialog", xmDialogShellWidgetClass, parent_, nullptr);
        Widget form = XtVaCreateWidget("form", xmFormWidgetClass, d->_xd_rootwidget, XmNwidth, w_,
                                       XmNheight, h_, nullptr);
        // Counts real widget destruction, not calls to xd_destroy().
        XtAddCallback(form, XmNdestroyCallback, count, &destroyed);
        window = d;
    }
    static void count(Widget, XtPointer c, XtPointer) { ++*static_cast<int*>(c); }
    int builds = 0;
    int destroyed = 0;

private:
    Widget parent_;
    int w_, h_;
};

class Dialogs : public harness::XvfbTest {
protected:
    // A fixed screen size leaves room to the right of the main window, which the placement test
    // relies on.
    static void SetUpTestSuite()
    {
        harness::XvfbOptions o;
        o.width = 1152;
        o.height = 900;
        start(o);
    }
    void SetUp() override
    {
        XvfbTest::SetUp();
        x = new harness::XtApp(server().display_name());
        ASSERT_TRUE(x->ok());
        top = new xd_TopLevelShell_c();
        top->_xd_rootwidget = x->shell(300, 200);
        XtVaCreateManagedWidget("main", xmFormWidgetClass, top->_xd_rootwidget, XmNwidth, 300,
                                XmNheight, 200, nullptr);
        // The placement test counts from this position and from the width of 300.
        XtVaSetValues(top->_xd_rootwidget, XtNx, 100, XtNy, 50, nullptr);
        top->xd_show();
        // Lets the events of showing the window be handled before a test looks at it.
        x->pump(100);
    }
    void TearDown() override
    {
        // Nothing to undo if SetUp() stopped before the application was made.
        if (!x)
            return;
        top->xd_destroy();
        delete top;
        // Xt may put off part of a destruction until events are dispatched, so this comes before
        // the application is deleted.
        x->pump(20);
        delete x;
    }
    harness::XtApp* x = nullptr;
    xd_TopLevelShell_c* top = nullptr;
};

// Only the show callback builds the window; show() and set_busy() on a dialog never built must
// leave it that way.
TEST_F(Dialogs, BuiltOnFirstShowOnly)
{
    FormDialog d(top->_xd_rootwidget, 200, 100);
    d.set_busy(1);  // never built: nothing happens
    d.show(1);
    EXPECT_EQ(d.builds, 0);
    EXPECT_EQ(d.window, nullptr);

    // The dialog travels as client data. The second call has to reuse the window, so builds stays
    // at 1.
    dialog_show_callback(nullptr, &d, nullptr);
    dialog_show_callback(nullptr, &d, nullptr);
    EXPECT_EQ(d.builds, 1);
    auto* w = static_cast<xd_XmDialog_c*>(d.window);
    EXPECT_TRUE(w->is_shown());
    dialog_hide_callback(nullptr, &d, nullptr);
    EXPECT_FALSE(w->is_shown());

    // Destroying twice destroys the widgets once.
    w->xd_destroy();
    // The second call must find nothing left to destroy.
    w->xd_destroy();
    // The destroy callback may run late, so the counter is read only after pumping.
    x->pump(20);
    EXPECT_EQ(d.destroyed, 1);
}

TEST_F(Dialogs, BusyIsRecordedNotNested)
{
    FormDialog d(top->_xd_rootwidget, 200, 100);
    dialog_show_callback(nullptr, &d, nullptr);
    x->pump(100);
    // Repeats each state on purpose: setting busy twice, or clearing it twice, must not make the
    // toolkit complain.
    d.set_busy(1);
    d.set_busy(1);
    d.set_busy(0);
    d.set_busy(0);
    // front() is evaluated only if the check fails, that is, when there is a warning to print.
    EXPECT_TRUE(x->warnings.empty()) << x->warnings.front();
}

TEST_F(Dialogs, PositionBesideAnchor)
{
    FormDialog anchor_dialog(top->_xd_rootwidget, 0, 0);
    anchor_dialog.window = top;  // the main window as anchor, not owned
    FormDialog d(top->_xd_rootwidget, 200, 100);
    dialog_show_callback(nullptr, &d, nullptr);
    x->pump(100);
    // With no separate reference the anchor itself is the one to stand beside.
    d.position(&anchor_dialog, nullptr);
    // Taken back before anchor_dialog is destroyed, because TearDown() still needs the main
    // window.
    anchor_dialog.window = nullptr;
    Position px = 0, py = 0;
    XtVaGetValues(d.window->widget(), XtNx, &px, XtNy, &py, nullptr);
    // 100 + 300 + 12 = 412 to the right, tops aligned at 50, less the frame.
    EXPECT_EQ(px, 406);
    // 50 less 22 for the top of the frame; x above is 412 less 6 for its side.
    EXPECT_EQ(py, 28);
}

// Null and empty names count as missing, and a directory counts as existing.
TEST(FileExists, Cases)
{
    EXPECT_FALSE(file_exists(nullptr));
    EXPECT_FALSE(file_exists(""));
    EXPECT_FALSE(file_exists("/nonexistent/file"));
    EXPECT_TRUE(file_exists("/"));
}

}  // namespace
