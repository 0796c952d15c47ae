/*
 * Exercises the Xmp busy cursor calls on a real Motif form shown on a private X server. The
 * fixture puts one push button in the form, counts its activations in clicks and reads toolkit
 * warnings from the harness application. Events take effect when the application is pumped, so a
 * test changes the cursor, pumps, clicks and then looks at the counter. The tests cover blocked
 * clicks, a repeated set, warnings on misuse and the count of widgets sharing the default cursor.
 */
#include <gtest/gtest.h>

#include <X11/cursorfont.h>
#include <Xm/Form.h>
#include <Xm/LabelG.h>
#include <Xm/PushB.h>
#include <Xm/Xm.h>

#include <string>

#include "desktop/BusyCursor.h"
#include "tests/harness/XtApp.h"
#include "tests/harness/XvfbTest.h"

namespace {

class BusyCursor : public harness::XvfbTest {
protected:
    void SetUp() override
    {
        XvfbTest::SetUp();
        x = new harness::XtApp(server().display_name());
        ASSERT_TRUE(x->ok());
        shell = x->shell(200, 120);
        form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell, nullptr);
        button = XtVaCreateManagedWidget("button", xmPushButtonWidgetClass, form, XmNwidth, 120,
                                         XmNheight, 60, XmNtopAttachment, XmATTACH_FORM,
                                         XmNleftAttachment, XmATTACH_FORM, nullptr);
        // The callback gets the address of clicks, so the counter must outlive the button; as a
        // fixture member it does.
        XtAddCallback(button, XmNactivateCallback, count_click, &clicks);
        XtRealizeWidget(shell);
        x->pump(200);
    }
    void TearDown() override
    {
        // x is still null if the base set-up stopped before creating it, and shell is null if the
        // application was not ok.
        if (!x)
            return;
        if (shell)
            XtDestroyWidget(shell);
        x->pump(20);
        delete x;
    }
    static void count_click(Widget, XtPointer client, XtPointer) { ++*static_cast<int*>(client); }

    // A real click from another client, at the middle of the button.
    void click_button()
    {
        // Button-relative (60, 30) is the centre of its 120 by 60 area. It is translated to root
        // coordinates because xdotool moves the pointer on the whole screen.
        Window child;
        int rx = 0, ry = 0;
        XTranslateCoordinates(x->display, XtWindow(button), DefaultRootWindow(x->display), 60, 30,
                              &rx, &ry, &child);
        ASSERT_EQ(x->run_tool({"xdotool", "mousemove", std::to_string(rx), std::to_string(ry),
                               "click", "1"}),
                  0);
        x->pump(300);
    }
    // Searches the warnings gathered since the test began. Nothing here clears them, so a text
    // that has appeared once keeps matching for the rest of the test.
    bool warned(const std::string& text)
    {
        for (const auto& w : x->warnings)
            if (w.find(text) != std::string::npos)
                return true;
        return false;
    }

    harness::XtApp* x = nullptr;
    Widget shell = nullptr, form = nullptr, button = nullptr;
    int clicks = 0;
};

TEST_F(BusyCursor, CoverSwallowsClicksWhileSet)
{
    click_button();
    ASSERT_EQ(clicks, 1) << "the click path itself must work";

    XmpCreateBusyCursor(form, 0);
    XmpSetBusyCursor(form);
    x->pump(50);
    click_button();
    EXPECT_EQ(clicks, 1) << "a click reached the button under the busy cover";

    XmpResetBusyCursor(form);
    x->pump(50);
    click_button();
    EXPECT_EQ(clicks, 2);
    XmpDestroyBusyCursor(form);
    EXPECT_TRUE(x->warnings.empty());
}

TEST_F(BusyCursor, SetTwiceResetOnceAndTraversalSurvives)
{
    // Set explicitly, so that the final check does not depend on the form's default.
    XtVaSetValues(form, XmNtraversalOn, True, nullptr);
    XmpCreateBusyCursor(form, 0);
    XmpSetBusyCursor(form);
    // If this second set saved the value already changed by the first, the reset below would
    // restore the wrong one.
    XmpSetBusyCursor(form);
    EXPECT_TRUE(XmpBusyCursorIsSet(form));
    XmpResetBusyCursor(form);
    EXPECT_FALSE(XmpBusyCursorIsSet(form));
    // Starts as False so that a read which stores nothing fails the check.
    Boolean traversal = False;
    XtVaGetValues(form, XmNtraversalOn, &traversal, nullptr);
    EXPECT_TRUE(traversal) << "a second set must not lose the saved traversal setting";

    // Checked before the extra reset below, which is meant to add a warning.
    EXPECT_TRUE(x->warnings.empty());
    XmpResetBusyCursor(form);
    EXPECT_TRUE(warned("(form) XmpResetBusyCursor: Busy cursor not set!"));
    XmpDestroyBusyCursor(form);
}

TEST_F(BusyCursor, MisuseWarns)
{
    // A gadget has no window of its own; it draws in its parent's.
    Widget gadget = XtVaCreateManagedWidget("gadget", xmLabelGadgetClass, form, nullptr);
    XmpCreateBusyCursor(gadget, 0);
    EXPECT_TRUE(warned("(gadget) XmpCreateBusyCursor: Cannot add busy cursor to a gadget"));

    XmpSetBusyCursor(form);
    EXPECT_TRUE(warned("(form) XmpSetBusyCursor: No busy cursor created!"));
    XmpResetBusyCursor(form);
    EXPECT_TRUE(warned("(form) XmpResetBusyCursor: No busy cursor created!"));
    XmpChangeBusyCursor(form, 0);
    EXPECT_TRUE(warned("(form) XmpChangeBusyCursor: No busy cursor created!"));
    XmpDestroyBusyCursor(form);
    EXPECT_TRUE(warned("(form) XmpDestroyBusyCursor: No busy cursor created!"));

    XmpCreateBusyCursor(form, 0);
    XmpCreateBusyCursor(form, 0);
    EXPECT_TRUE(warned("(form) XmpCreateBusyCursor: Called twice for same widget!"));
    XmpDestroyBusyCursor(form);

    // Created but not managed, so it stays unrealized although its parent is already on the
    // screen.
    Widget unrealized = XtVaCreateWidget("late", xmFormWidgetClass, form, nullptr);
    XmpCreateBusyCursor(unrealized, 0);
    XmpSetBusyCursor(unrealized);
    EXPECT_TRUE(warned("(late) XmpSetBusyCursor: Widget must be realized!"));
    XmpDestroyBusyCursor(unrealized);
}

TEST_F(BusyCursor, SharedCursorIsCountedOnlyForItsUsers)
{
    Widget other = XtVaCreateManagedWidget("other", xmFormWidgetClass, form, nullptr);
    Widget own = XtVaCreateManagedWidget("own", xmFormWidgetClass, form, nullptr);
    // The count goes to 2 with form and other. Adding and removing own, which brings its own
    // cursor, leaves it at 2.
    XmpCreateBusyCursor(form, 0);
    XmpCreateBusyCursor(other, 0);
    EXPECT_EQ(XmpSharedBusyCursorUsers(x->display), 2);

    Cursor mine = XCreateFontCursor(x->display, XC_pirate);
    XmpCreateBusyCursor(own, mine);
    EXPECT_EQ(XmpSharedBusyCursorUsers(x->display), 2);
    XmpDestroyBusyCursor(own);
    EXPECT_EQ(XmpSharedBusyCursorUsers(x->display), 2)
        << "a widget with its own cursor dropped a reference it never took";

    // Moving other to its own cursor gives up its share, 2 to 1. Repeating the change, or
    // destroying it afterwards, must not lower the count again, since form still holds the last
    // share.
    XmpChangeBusyCursor(other, mine);
    EXPECT_EQ(XmpSharedBusyCursorUsers(x->display), 1);
    XmpChangeBusyCursor(other, mine);
    EXPECT_EQ(XmpSharedBusyCursorUsers(x->display), 1);
    XmpDestroyBusyCursor(other);
    EXPECT_EQ(XmpSharedBusyCursorUsers(x->display), 1);

    // A widget destroyed with its busy cursor registered gives its share back.
    XtDestroyWidget(form);
    form = nullptr;
    x->pump(20);
    EXPECT_EQ(XmpSharedBusyCursorUsers(x->display), 0);
    // The cursor was created by the test, which frees it here after its last user is gone.
    XFreeCursor(x->display, mine);
}

}  // namespace
