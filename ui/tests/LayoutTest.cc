/*
 * Checks how the program's Motif windows are built: the tests create window objects on a virtual X
 * server and compare widget names, classes, label texts and a few resources with written-out
 * expectations. The Layouts fixture supplies the toolkit application x and the parent shell top,
 * and a test calls create before it looks at a window's widgets. expect_widgets does the bulk of
 * the work by checking a table of rows against one window's tree. Some tests then show the window
 * and pump events, after which the toolkit warnings collected in x must be empty.
 */
#include <gtest/gtest.h>

#include <X11/Shell.h>
#include <Xm/CascadeB.h>
#include <Xm/DialogS.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>

#include <string>
#include <vector>

#include "desktop/MotifString.h"
#include "tests/harness/XtApp.h"
#include "tests/harness/XvfbTest.h"
#include "ui/controlsWin_c.h"
#include "ui/fileSaveWin_c.h"
#include "ui/hqSnapWin_c.h"
#include "ui/preferencesWin_c.h"
#include "ui/previewWin_c.h"
#include "ui/printWin_c.h"
#include "ui/remoteWin_c.h"
#include "ui/snapWin_c.h"
#include "widgets/XmpFile.h"

namespace {

// One expected row: a descendant that must exist, with optional checks of its class and label. cls
// points at the toolkit's class variable, which is read only when the row is checked.
struct Named {
    const char* name;
    WidgetClass* cls;  // null: any class
    const char* text;  // null: not checked
};

// Reads a compound-string resource as plain text. Motif hands back a copy of such a string, so it
// is freed here, and the converted characters are freed only after out has copied them. A null
// conversion gives an empty string, which can be compared like any other.
std::string text_of(Widget w, const char* resource)
{
    XmString s = nullptr;
    XtVaGetValues(w, resource, &s, nullptr);
    char* t = MotifStringText(s);
    XmStringFree(s);
    std::string out = t ? t : "";
    XtFree(t);
    return out;
}

// XmNtitle yields a pointer to the shell's own characters, not a copy, so nothing is freed here.
// The returned string stays valid after the shell is gone.
std::string title_of(Widget shell)
{
    char* t = nullptr;
    XtVaGetValues(shell, XmNtitle, &t, nullptr);
    return t ? t : "";
}

// Looks up each row under root. A missing widget ends the rest of the table, because the ASSERT
// returns from this helper, but the calling test carries on with its next statement. The class
// check accepts subclasses: a push button would pass a kLabel row, since Motif derives it from the
// label class.
void expect_widgets(Widget root, const std::vector<Named>& table)
{
    for (const Named& n : table) {
        // The leading * is a loose binding, so the name is found at any depth, whatever forms lie
        // between. A table therefore proves nothing about who the parent is; tests that care
        // compare XtParent themselves.
        Widget w = XtNameToWidget(root, (std::string("*") + n.name).c_str());
        ASSERT_NE(w, nullptr) << n.name;
        if (n.cls) {
            EXPECT_TRUE(XtIsSubclass(w, *n.cls)) << n.name;
        }
        if (n.text) {
            EXPECT_EQ(text_of(w, XmNlabelString), n.text) << n.name;
        }
    }
}

// Reads the labels from the message box itself, which keeps them as resources, so its button
// children need no lookup. The arguments follow the box's roles and not the wording: in the
// snapshot windows the OK role reads Save as... and the cancel role reads Close.
void expect_buttons(Widget box, const char* ok, const char* cancel, const char* help)
{
    EXPECT_EQ(text_of(box, XmNokLabelString), ok);
    EXPECT_EQ(text_of(box, XmNcancelLabelString), cancel);
    EXPECT_EQ(text_of(box, XmNhelpLabelString), help);
}

// Gives each test its own toolkit application and a realized parent shell. The window objects are
// locals of the test body, so they leave scope before TearDown destroys top.
class Layouts : public harness::XvfbTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the next line asks server() for its display
        // name.
        XvfbTest::SetUp();
        x = new harness::XtApp(server().display_name());
        ASSERT_TRUE(x->ok());
        top = x->shell(100, 100);
        XtRealizeWidget(top);
    }
    void TearDown() override
    {
        if (!x)
            return;
        // The shell goes while x still exists, and the pump gives the toolkit a chance to handle
        // what the destruction left queued before the application is deleted.
        XtDestroyWidget(top);
        x->pump(10);
        delete x;
    }
    harness::XtApp* x = nullptr;
    Widget top = nullptr;
};

// Toggle buttons come in two separate classes: kGadget has no window of its own and kToggle does,
// and a row naming one fails on the other. kRadio only asks for a RowColumn, a class that menus
// and radio boxes share, so it does not prove that the box allows a single choice.
WidgetClass* const kLabel = &xmLabelWidgetClass;
WidgetClass* const kPush = &xmPushButtonWidgetClass;
WidgetClass* const kGadget = &xmToggleButtonGadgetClass;
WidgetClass* const kToggle = &xmToggleButtonWidgetClass;
WidgetClass* const kForm = &xmFormWidgetClass;
WidgetClass* const kDraw = &xmDrawingAreaWidgetClass;
WidgetClass* const kScale = &xmScaleWidgetClass;
WidgetClass* const kRadio = &xmRowColumnWidgetClass;

// Rows with a null text, such as brightLabel, are checked for presence and class only, so a change
// to their wording does not fail here.
TEST_F(Layouts, ControlPanel)
{
    controlsWin_c w;
    w.create(top);
    EXPECT_TRUE(XtIsSubclass(w.widget(), xmDialogShellWidgetClass));
    EXPECT_STREQ(XtName(w.widget()), "controlsWin");
    EXPECT_EQ(title_of(w.widget()), "Lumeno Video: Controls");
    EXPECT_EQ(w.xd_childwidget(), w.controlsMessageBox);
    expect_buttons(w.controlsMessageBox, "OK", "Cancel", "Help");
    expect_widgets(
        w.widget(),
        {
            {"controlsForm", kForm, nullptr},
            {"brightnessLabel", kLabel, "Brightness:"},
            {"brightForm", kForm, nullptr},
            {"dimLabel", kLabel, nullptr},
            {"brightSlider", kScale, nullptr},
            {"brightLabel", kLabel, nullptr},
            {"previewLabel", kLabel, "View your image:"},
            {"previewBox", kRadio, nullptr},
            {"previewToggle", kGadget, nullptr},
            {"noPreviewToggle", kGadget, nullptr},
            {"mirrorLabel", kLabel, "Mirror your image:"},
            {"mirrorToggle", kGadget, "Yes"},
            {"noMirrorToggle", kGadget, "No"},
            {"pipLabel", kLabel, "Picture in picture:"},
            {"noPipToggle", kGadget, nullptr},
            {"pipToggle", kGadget, nullptr},
            {"portLabel", kLabel, "Video input:"},
            {"sVideoToggle", kGadget, "S-VIDEO"},
            {"port1Toggle", kGadget, "PORT 1"},
            {"port2Toggle", kGadget, "PORT 2"},
            {"colorGrayLabel", kLabel, "View images as:"},
            {"grayScaleToggle", kGadget, "Grayscale"},
            {"colorToggle", kGadget, "Color"},
            {"colorLabel", kLabel, "Number of colors used:"},
            {"colorForm", kForm, nullptr},
            {"colorLowToggle", kGadget, "Low"},
            {"colorMedToggle", kGadget, "Medium"},
            {"colorHighToggle", kGadget, "High"},
            {"numColorsLabel", kLabel, "nnn colors used"},
            {"noteText", kLabel,
             "Press Help for information about how to stop\ncolors flashing on your screen."},
        });
    // XtVaGetValues writes as many bytes as the resource's own type has, so each variable must
    // match that type: int for the scale's numbers, Dimension for a width, unsigned char for a
    // direction. A variable of another size would be partly filled or overrun.
    int max = 0, value = 0;
    Dimension width = 0;
    unsigned char dir = 0;
    XtVaGetValues(w.brightSlider, XmNmaximum, &max, XmNvalue, &value, XmNwidth, &width,
                  XmNprocessingDirection, &dir, nullptr);
    EXPECT_EQ(max, 50);
    EXPECT_EQ(value, 17);
    EXPECT_EQ(width, 190);
    EXPECT_EQ(dir, XmMAX_ON_RIGHT);
    // Shown, the window lays out without complaint.
    w.xd_show();
    x->pump(50);
    EXPECT_TRUE(w.is_shown());
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(x->warnings.empty()) << x->warnings.front();
}

// Checks the panel as create leaves it, before any figures arrive: the rate reads --.- and the
// estimate nnn. Rows with a null class, such as fpsRow, only require that the widget exists.
TEST_F(Layouts, Preferences)
{
    preferencesWin_c w;
    w.create(top);
    EXPECT_STREQ(XtName(w.widget()), "preferencesWin");
    EXPECT_EQ(title_of(w.widget()), "Lumeno Video: Performance settings");
    expect_buttons(w.preferencesMessageBox, "OK", "Cancel", "Help");
    expect_widgets(
        w.widget(),
        {
            {"preferencesForm", kForm, nullptr},
            {"fpsCaption", kLabel, "Motion speed:"},
            {"fpsRow", nullptr, nullptr},
            {"fpsValueLabel", kLabel, "--.-"},
            {"fpsQualityLabel", kLabel, "[Moderate]"},
            {"motionCaption", kLabel, "Limit motion speed to:"},
            {"motionLimitForm", nullptr, nullptr},
            {"motionLowLabel", kLabel, "1"},
            {"motionSlider", kScale, nullptr},
            {"motionHighLabel", kLabel, "30"},
            {"pictCaption", kLabel, "Picture resolution:"},
            {"pictForm", nullptr, nullptr},
            {"lowPictToggle", kGadget, "Low"},
            {"medPictToggle", kGadget, "Medium"},
            {"highPictToggle", kGadget, "High"},
            {"pictSizeValueLabel", kLabel, "320x240"},
            {"netDemandCaption", kLabel, "Data being sent:"},
            {"netDemandValueLabel", kLabel, "100"},
            {"confDemandCaption", kLabel, "Data being received:"},
            {"confDemandValueLabel", kLabel, "100"},
            {"estDemandCaption", kLabel, "Estimated total\nnetwork demand:"},
            {"estimatedDemandValueLabel", kLabel, "nnn"},
            {"estimatedDemandQualityLabel", kLabel, "[High]"},
            {"noteText", kLabel,
             "Press Help for information about how to minimize your\nimpact on the network."},
        });
    // The slider starts at 10 in a range of 1 to 30. The table above expects the same two limits
    // in motionLowLabel and motionHighLabel, so a new range has to change the labels too.
    int min = 0, max = 0, value = 0;
    Boolean shown = False;
    XtVaGetValues(w.motionSlider, XmNminimum, &min, XmNmaximum, &max, XmNvalue, &value,
                  XmNshowValue, &shown, nullptr);
    EXPECT_EQ(min, 1);
    EXPECT_EQ(max, 30);
    EXPECT_EQ(value, 10);
    EXPECT_TRUE(shown);
}

// Builds three windows under the same shell, and each lookup starts from the window's own shell,
// so the tables stay apart. The remote window's child is a plain form and not a message box, which
// is why its Close and Help are checked as push buttons instead of through expect_buttons.
TEST_F(Layouts, RemoteAndSnapshotWindows)
{
    remoteWin_c r;
    r.create(top);
    EXPECT_STREQ(XtName(r.widget()), "remoteWin");
    EXPECT_EQ(title_of(r.widget()), "Lumeno Video:");
    EXPECT_EQ(r.xd_childwidget(), r.remoteForm);
    expect_widgets(r.widget(), {
                                   {"remoteForm", kForm, nullptr},
                                   {"infoCanvasForm", kForm, nullptr},
                                   {"remoteInfoForm", kForm, nullptr},
                                   {"remoteInfo", kLabel, nullptr},
                                   {"remoteCanvas", kDraw, nullptr},
                                   {"buttonForm", nullptr, nullptr},
                                   {"remoteZoomOutButton", kPush, nullptr},
                                   {"remoteZoomInButton", kPush, nullptr},
                                   {"remoteSnapButton", kPush, nullptr},
                                   {"remoteCloseButton", kPush, "Close"},
                                   {"remoteHelpButton", kPush, "Help"},
                               });

    snapWin_c s;
    s.create(top);
    EXPECT_STREQ(XtName(s.widget()), "snapWin");
    expect_buttons(s.snapMessageBox, "Save as...", "Close", "Help");
    expect_widgets(s.widget(), {
                                   {"snapForm", kForm, nullptr},
                                   {"snapCanvas", kDraw, nullptr},
                                   {"snapPrintButton", kPush, "Print..."},
                               });

    hqSnapWin_c h;
    h.create(top);
    EXPECT_STREQ(XtName(h.widget()), "hqSnapWin");
    expect_buttons(h.hqMessageBox, "Save as...", "Close", "Help");
    expect_widgets(h.widget(), {
                                   {"hqPrintButton", kPush, "Print..."},
                                   {"hqForm", kForm, nullptr},
                                   {"hqSnapCanvas", kDraw, nullptr},
                                   {"hqMirrorOn", kGadget, "Mirrored"},
                                   {"hqMirrorOff", kGadget, "Not mirrored"},
                                   {"hqSendButton", kPush, "Send picture to the conference"},
                               });
}

// The message box's OK role reads Print here. The frame captions are left out of the table because
// they share one widget name.
TEST_F(Layouts, PrintDialog)
{
    printWin_c p;
    p.create(top);
    EXPECT_STREQ(XtName(p.widget()), "printWin");
    expect_buttons(p.printMessageBox, "Print", "Cancel", "Help");
    expect_widgets(p.widget(), {
                                   {"printForm", kForm, nullptr},
                                   {"toPrinterToggle", kGadget, "Printer"},
                                   {"toFileToggle", kGadget, "PostScript File"},
                                   {"printerNameLabel", kLabel, "Printer Name:"},
                                   {"printerNameText", &xmTextFieldWidgetClass, nullptr},
                                   {"fileNameLabel", kLabel, "File Name:"},
                                   {"fileNameText", &xmTextFieldWidgetClass, nullptr},
                                   {"portraitToggle", kGadget, "Portrait"},
                                   {"landscapeToggle", kGadget, "Landscape"},
                                   {"bestFitToggle", kGadget, "Best Fit"},
                                   {"actualSizeToggle", kGadget, "Actual Size"},
                               });
    std::vector<std::string> titles;
    // Each frame has a child called title, so a search from the window's shell could not tell them
    // apart. Without the * the name matches a direct child only, and starting from each frame in
    // turn gives the captions in a known order.
    for (Widget f : {p.printToFrame, p.orientationFrame, p.scaleFrame})
        titles.push_back(text_of(XtNameToWidget(f, "title"), XmNlabelString));
    EXPECT_EQ(titles, (std::vector<std::string>{"Print to", "Orientation", "Scale"}));
}

// Plays the dialog's owner. The client pointer must be the fileSaveWin_c given to XtAddCallback,
// as the cast cannot check it.
void hide_save(Widget, XtPointer client, XtPointer)
{
    static_cast<fileSaveWin_c*>(client)->xd_hide();
}

// Takes the dialog through being built, shown, closed by the window manager and shown again.
TEST_F(Layouts, SaveDialog)
{
    fileSaveWin_c w;
    w.create(top);
    EXPECT_TRUE(XtIsSubclass(w.widget(), xmDialogShellWidgetClass));
    EXPECT_STREQ(XtName(w.widget()), "fileSaveWin");
    EXPECT_EQ(w.xd_childwidget(), w.fileForm);
    EXPECT_EQ(XtParent(w.fileBrowser), w.fileForm);
    expect_widgets(w.widget(), {
                                   {"fileForm", kForm, nullptr},
                                   {"fileBrowser", &xmpFileWidgetClass, nullptr},
                                   {"fileList", &xmListWidgetClass, nullptr},
                                   {"textField", &xmTextFieldWidgetClass, nullptr},
                                   {"okButton", kPush, "Ok"},
                                   {"cancelButton", kPush, "Cancel"},
                                   {"helpButton", kPush, "Help"},
                               });
    // Has to be registered before the close request is sent, since hiding the dialog is left to
    // this callback.
    XtAddCallback(w.fileBrowser, XmNcancelCallback, hide_save, &w);
    w.xd_show();
    x->pump(100);
    // Fatal, because the widths and the window used below mean something only once the dialog is
    // up.
    ASSERT_TRUE(w.is_shown());
    // The file widget stretches with the form.
    Dimension fw = 0, bw = 0;
    XtVaGetValues(w.fileForm, XmNwidth, &fw, nullptr);
    XtVaGetValues(w.fileBrowser, XmNwidth, &bw, nullptr);
    EXPECT_EQ(fw, bw);

    // The window manager's close request acts as Cancel, whose owner
    // hides the dialog; the shell itself stays for the next show.
    XEvent ev = {};
    // Builds the request as a window manager would: a WM_PROTOCOLS message with the
    // WM_DELETE_WINDOW atom in the first slot and a time in the second. Format 32 goes with
    // data.l, whose items are longs even where a long is wider than 32 bits.
    ev.xclient.type = ClientMessage;
    ev.xclient.window = XtWindow(w.widget());
    ev.xclient.message_type = XInternAtom(x->display, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(x->display, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With NoEventMask the server delivers the event to the client that created the window, which
    // is this process. It travels through the server, so nothing happens to the dialog until the
    // pump reads it back.
    XSendEvent(x->display, XtWindow(w.widget()), False, NoEventMask, &ev);
    x->pump(100);
    EXPECT_FALSE(w.is_shown());
    // Showing it again without another create proves that the close request left the widgets
    // alive.
    w.xd_show();
    x->pump(50);
    EXPECT_TRUE(w.is_shown());
    EXPECT_TRUE(x->warnings.empty()) << x->warnings.front();
}

// Unlike the other windows, this one is given a display and a command line instead of a parent,
// and its own shell is an application shell. It does not hang below top, so the test destroys it
// itself.
TEST_F(Layouts, MainWindow)
{
    // argv needs pointers to writable characters, hence the array instead of a literal. The list
    // ends with a null that the count of 1 leaves out.
    char a0[] = "lumenovid";
    char* argv[] = {a0, nullptr};
    previewWin_c m;
    m.create(x->display, "LumenoVideo", 1, argv);
    EXPECT_TRUE(XtIsSubclass(m.widget(), applicationShellWidgetClass));
    EXPECT_EQ(title_of(m.widget()), "Lumeno Video 2.0:");
    char* icon = nullptr;
    XtVaGetValues(m.widget(), XmNiconName, &icon, nullptr);
    EXPECT_STREQ(icon, "Video");
    expect_widgets(m.widget(), {
                                   {"previewForm", kForm, nullptr},
                                   {"videoMenu", &xmCascadeButtonWidgetClass, "Video"},
                                   {"controlsButton", kPush, "Controls..."},
                                   {"preferencesButton", kPush, "Performance..."},
                                   {"showButton", kPush, "Show everyone"},
                                   {"videoMuteButton", kPush, "Mute video"},
                                   {"audioMuteButton", kPush, "Mute audio"},
                                   {"zoomInMenuButton", kPush, "Zoom in"},
                                   {"zoomOutMenuButton", kPush, "Zoom out"},
                                   {"exitButton", kPush, "Exit"},
                                   {"helpMenu", &xmCascadeButtonWidgetClass, "Help"},
                                   {"quickHelpButton", kPush, "Quick Help..."},
                                   {"extendHelpButton", kPush, "Extended Help..."},
                                   {"aboutButton", kPush, "About Lumeno..."},
                                   {"commentButton", kPush, "Comment..."},
                                   {"applicationWindow", kForm, nullptr},
                                   {"previewCanvas", kDraw, nullptr},
                                   {"pipCanvas", kDraw, nullptr},
                                   {"infoForm", kForm, nullptr},
                                   {"previewInfo", kLabel, nullptr},
                                   {"zoomOutButton", kPush, nullptr},
                                   {"zoomInButton", kPush, nullptr},
                                   {"hqSnapButton", kPush, nullptr},
                                   {"snapButton", kPush, nullptr},
                                   {"videoToggle", kToggle, nullptr},
                                   {"audioToggle", kToggle, nullptr},
                               });
    // Pairs each button's key binding with the text shown beside it. They are separate resources,
    // so one can be right while the other is wrong.
    struct {
        Widget w;
        const char* accel;
        const char* shown;
    } accels[] = {
        {m.controlsButton, "<Key>L3", "<Props>"},    {m.preferencesButton, "Mod1<Key>p", "Alt+P"},
        {m.showButton, "Mod1<Key>y", "Alt+Y"},       {m.extendHelpButton, "<Key>osfHelp", "<Help>"},
        {m.videoMuteButton, "Mod1<Key>v", "Alt+V"},  {m.audioMuteButton, "Mod1<Key>a", "Alt+A"},
        {m.zoomInMenuButton, "Mod1<Key>i", "Alt+I"}, {m.zoomOutMenuButton, "Mod1<Key>o", "Alt+O"},
    };
    // The key name is what follows the >: Mod1<Key>p gives p and <Key>L3 gives L3.
    // XKeysymToKeycode returns 0 for a key the server's keyboard lacks, and the accelerator must
    // then be null. osfHelp is a Motif name and not a key of the keyboard, hence the extra test
    // for osf.
    for (auto& a : accels) {
        char* accel = nullptr;
        XtVaGetValues(a.w, XmNaccelerator, &accel, nullptr);
        // A key the keyboard does not have is left unbound.
        KeySym sym = XStringToKeysym(
            std::string(a.accel).substr(std::string(a.accel).find('>') + 1).c_str());
        // A virtual key is always bound: the toolkit maps it.
        if (XKeysymToKeycode(x->display, sym) ||
            std::string(a.accel).find("osf") != std::string::npos)
            EXPECT_STREQ(accel, a.accel);
        else
            EXPECT_EQ(accel, nullptr) << a.accel;
        // Checked in both cases: a button whose key is unbound still shows its text, so <Props> is
        // expected even where L3 does not exist.
        EXPECT_EQ(text_of(a.w, XmNacceleratorText), a.shown);
    }
    // The table would accept pipCanvas at any depth. As a direct child of previewCanvas its window
    // is clipped to that canvas and lies above it.
    EXPECT_EQ(XtParent(m.pipCanvas), m.previewCanvas);
    m.xd_show();
    x->pump(50);
    EXPECT_TRUE(x->warnings.empty()) << x->warnings.front();
    // Comes last, while the display in x is still open.
    m.xd_destroy();
}

}  // namespace
