/*
 * Tests the about box on a virtual X server. The fixture puts one author setting into the resource
 * database, then creates and shows the box, so each test starts with it on screen. One test reads
 * the texts back from the widgets and closes the box; the other types a word with real key events
 * and compares the picture pixmaps before and after.
 */
#include <gtest/gtest.h>

#include <X11/Xresource.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/Xm.h>

#include <string>
#include <vector>

#include "desktop/XtAbout.h"
#include "desktop/tests/TestText.h"
#include "tests/harness/XtApp.h"
#include "tests/harness/XvfbTest.h"

namespace {

class About : public harness::XvfbTest {
protected:
    void SetUp() override
    {
        XvfbTest::SetUp();
        x = new harness::XtApp(server().display_name());
        ASSERT_TRUE(x->ok());
        shell = x->shell(100, 100);
        XtRealizeWidget(shell);
        XrmDatabase db = XtDatabase(x->display);
        // Has to be in the database before the box is built, because its labels take the names
        // from there at creation.
        XrmPutLineResource(&db, "*videoAuthors: Names from the settings");
        about = new XtAbout("Lumeno Video", "2.0");
        about->initialize(shell);
        about->show(true);
        x->pump(200);
    }
    void TearDown() override
    {
        delete about;
        if (x)
            XtDestroyWidget(shell);
        delete x;
    }
    std::vector<Pixmap> pictures()
    {
        std::vector<Pixmap> v;
        for (Widget w : about->getWindow()->picture) {
            Pixmap p = XmUNSPECIFIED_PIXMAP;
            unsigned char type = 0;
            XtVaGetValues(w, XmNlabelPixmap, &p, XmNlabelType, &type, nullptr);
            // A pixmap counts only if the label is really set to show one; a label still showing
            // text is reported as having no picture.
            v.push_back(type == XmPIXMAP ? p : XmUNSPECIFIED_PIXMAP);
        }
        return v;
    }
    void type_duck()
    {
        Window w = XtWindow(about->getWindow()->widget());
        // Key events go to the window holding the input focus, so it is set before the keys are
        // typed.
        XSetInputFocus(x->display, w, RevertToParent, CurrentTime);
        x->pump(100);
        ASSERT_EQ(x->run_tool({"xdotool", "key", "d", "u", "c", "k"}), 0);
        x->pump(200);
    }

    harness::XtApp* x = nullptr;
    Widget shell = nullptr;
    XtAbout* about = nullptr;
};

TEST_F(About, ShowsTheProductAndItsTeams)
{
    aboutWin_c* w = about->getWindow();
    EXPECT_TRUE(w->is_shown());
    char* title = nullptr;
    XtVaGetValues(w->widget(), XmNtitle, &title, nullptr);
    EXPECT_STREQ(title, "About Lumeno Video 2.0");
    EXPECT_EQ(testtext::of(w->aboutLabel), "Norvane Presents\nLumeno Video 2.0");
    EXPECT_EQ(testtext::of(w->title[1]), "Lumeno Video Team");
    EXPECT_EQ(testtext::of(w->title[6]), "Documentation and Online Help");
    EXPECT_STREQ(XtName(w->section[5]), "abLabel");
    EXPECT_EQ(testtext::of(w->authors[1]), "Names from the settings");
    // conferenceAuthors is not set, so its label holds the blank put in place of empty text.
    EXPECT_EQ(testtext::of(w->authors[0]), " ") << "no names but the settings' own";
    for (Pixmap p : pictures())
        EXPECT_NE(p, XmUNSPECIFIED_PIXMAP);

    // Runs the button's callbacks directly, without a pointer click.
    XmPushButtonCallbackStruct cbs = {};
    cbs.reason = XmCR_ACTIVATE;
    XtCallCallbacks(XmMessageBoxGetChild(w->aboutBox, XmDIALOG_OK_BUTTON), XmNactivateCallback,
                    &cbs);
    EXPECT_FALSE(w->is_shown());
}

TEST_F(About, TypingDuckSwitchesThePictures)
{
    std::vector<Pixmap> first = pictures();
    type_duck();
    EXPECT_TRUE(about->isAlternate());
    std::vector<Pixmap> second = pictures();
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_NE(second[i], XmUNSPECIFIED_PIXMAP);
        EXPECT_NE(second[i], first[i]);
    }
    // The same word again switches back, so the state toggles.
    type_duck();
    EXPECT_FALSE(about->isAlternate());
    EXPECT_TRUE(x->warnings.empty()) << x->warnings[0];
}

}  // namespace
