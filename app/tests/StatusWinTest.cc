/*
 * Checks, on a real Xt label under a test X server, that a StatusWin shows text, clears it after a
 * delay and leaves no stale timer. The fixture builds the X connection, shell, label and StatusWin
 * in that order; a test calls show() or hide(), pumps events where a due timer has to fire, and
 * reads the label back. A cleared line is a single space, not an empty string.
 */
#include <gtest/gtest.h>

#include <Xm/Label.h>
#include <Xm/Xm.h>

#include <string>

#include "app/StatusWin.h"
#include "desktop/tests/TestText.h"
#include "tests/harness/XtApp.h"
#include "tests/harness/XvfbTest.h"

namespace {

class StatusLine : public harness::XvfbTest {
protected:
    void SetUp() override
    {
        XvfbTest::SetUp();
        x = new harness::XtApp(server().display_name());
        ASSERT_TRUE(x->ok());
        shell = x->shell(200, 30);
        label = XtVaCreateManagedWidget("previewInfo", xmLabelWidgetClass, shell, nullptr);
        XtRealizeWidget(shell);
        status = new StatusWin(nullptr, label);
    }
    void TearDown() override
    {
        // Deleted before the shell goes, while the label it was given still exists.
        delete status;
        if (x)
            XtDestroyWidget(shell);
        delete x;
    }
    std::string text() { return testtext::of(label); }

    harness::XtApp* x = nullptr;
    Widget shell = nullptr, label = nullptr;
    StatusWin* status = nullptr;
};

TEST_F(StatusLine, TimedTextClearsItself)
{
    status->show("Opening help...", 1);
    EXPECT_EQ(text(), "Opening help...");
    EXPECT_NE(status->timer, 0u);
    x->pump(1300);
    EXPECT_EQ(text(), " ");
    EXPECT_EQ(status->timer, 0u);
}

TEST_F(StatusLine, NextShowCancelsTheEarlierClear)
{
    status->show("first", 1);
    status->show("second", 0);
    EXPECT_EQ(status->timer, 0u);
    x->pump(1300);
    EXPECT_EQ(text(), "second") << "the first text's timer cleared its successor";

    status->show(nullptr, 5);
    EXPECT_EQ(text(), " ");
    EXPECT_EQ(status->timer, 0u) << "clearing must start no timer";

    status->show("stays", 0);
    status->hide();
    EXPECT_EQ(text(), " ");
}

TEST_F(StatusLine, DeletedWithPendingTimer)
{
    status->show("gone soon", 1);
    delete status;
    // TearDown deletes this pointer too; null makes that harmless.
    status = nullptr;
    x->pump(1300);  // a timer left behind would call into freed memory
}

}  // namespace
