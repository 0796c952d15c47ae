/*
 * Runs the settings panel with real widgets on an X display and checks that the places a setting
 * lives in agree: the stored property, the widget, the running video state and the settings file.
 * Each test writes a file, builds the panel from it with build(), presses widgets as a user would
 * and then compares. Radio toggles are pressed in pairs, one off and one on, because each press
 * sets a single toggle. A second fixture repeats the colour checks on an 8-bit display.
 */
#include <gtest/gtest.h>

#include <Xm/ToggleBG.h>

#include "desktop/XtHelp.h"
#include "ui/Controls.h"
#include "ui/controlsWin_c.h"
#include "ui/tests/PanelFixture.h"

namespace {

using namespace panels_test;

// Owns the panel under test; the video object only borrows a pointer to it.
class ControlsTest : public PanelTest {
protected:
    // The panel as start-up makes it: the settings file read through the
    // application object, then the window built.
    controlsWin_c* build(const std::string& file_text)
    {
        // The order counts: the file must exist before it is loaded, the video object must know
        // the panel before load_properties() runs, and the window is built last so that its
        // widgets start from the loaded values.
        write_defaults(file_text);
        controls = new Controls(video);
        video->controls = controls;
        video->load_properties();
        controls->initialize(&parent);
        return controls->win();
    }
    // Clears the borrowed pointer before the panel goes, so that video is not left with a dangling
    // one. Deleting null does nothing, so this may also run before the first build().
    void drop_objects() override
    {
        video->controls = nullptr;
        delete controls;
    }
    bool sensitive(Widget w) { return XtIsSensitive(w); }
    Controls* controls = nullptr;
};

// The file exists but holds only a foreign key, so every value checked here is a default.
TEST_F(ControlsTest, AFileWithoutTheKeysGivesTheDefaults)
{
    controlsWin_c* w = build("Other.Key: 1\n");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(controls->get_brightness_prop(), 30);
    EXPECT_EQ(controls->get_preview_prop(), 1);
    EXPECT_EQ(controls->get_mirror_prop(), 1);
    EXPECT_EQ(controls->get_pip_prop(), 0);
    EXPECT_EQ(controls->get_color_prop(), 1);
    EXPECT_EQ(controls->get_input_prop(), NACHOS_PORT1);
    EXPECT_EQ(controls->get_color_usage_prop(), COLOR_USAGE_HIGH);
    // The slider runs at half the stored scale: brightness 30 shows as 15.
    EXPECT_EQ(slider_value(w->brightSlider), 15);
    EXPECT_TRUE(XmToggleButtonGadgetGetState(w->previewToggle));
    EXPECT_FALSE(XmToggleButtonGadgetGetState(w->noPreviewToggle));
    EXPECT_TRUE(XmToggleButtonGadgetGetState(w->mirrorToggle));
    EXPECT_TRUE(XmToggleButtonGadgetGetState(w->noPipToggle));
    EXPECT_TRUE(XmToggleButtonGadgetGetState(w->port1Toggle));
    EXPECT_TRUE(XmToggleButtonGadgetGetState(w->colorHighToggle));
    // The _ui getters must agree with the _prop getters as long as nobody has touched a widget.
    EXPECT_EQ(controls->get_input_ui(), NACHOS_PORT1);
    EXPECT_EQ(controls->get_color_usage_ui(), COLOR_USAGE_HIGH);
}

TEST_F(ControlsTest, OkWritesTheSettingsAndKeepsForeignKeys)
{
    controlsWin_c* w = build(
        "Other.Key: keep me\n"
        "LumenoVideo.PreviewZoomSize: Double\n"
        "LumenoVideo.Brightness: 30\n");
    ASSERT_NE(w, nullptr);
    // Shown first, otherwise the check that OK hides the window would prove nothing.
    controls->show(1);
    ASSERT_TRUE(w->is_shown());
    move_slider(w->brightSlider, 20);
    // The slider acts at once, before OK: position 20 gives gamma 20 / 10 = 2.0.
    EXPECT_DOUBLE_EQ(XWindow::get_gamma(), 2.0);
    press_toggle(w->noMirrorToggle, true);
    press_toggle(w->mirrorToggle, false);
    press_toggle(w->port1Toggle, false);
    press_toggle(w->port2Toggle, true);
    press_toggle(w->colorHighToggle, false);
    press_toggle(w->colorLowToggle, true);
    activate(w->okButton);
    EXPECT_FALSE(w->is_shown());

    // A fresh object reads the file again, so these checks see what is on disk and not what the
    // panel remembers.
    Properties file;
    file.load(defaults_path().c_str());
    // Slider 20 is stored as 20 * 2 = 40. The fallback of -1 would give away a missing key.
    EXPECT_EQ(file.getInteger("LumenoVideo.Brightness", -1), 40);
    EXPECT_STREQ(file.getString("LumenoVideo.Mirror", ""), "False");
    EXPECT_STREQ(file.getString("LumenoVideo.Preview", ""), "True");
    EXPECT_STREQ(file.getString("LumenoVideo.Pip", ""), "False");
    EXPECT_STREQ(file.getString("LumenoVideo.Color", ""), "True");
    EXPECT_STREQ(file.getString("LumenoVideo.InputSource", ""), "Port2");
    EXPECT_STREQ(file.getString("LumenoVideo.ColorUsage", ""), "Low");
    EXPECT_STREQ(file.getString("Other.Key", ""), "keep me");
    EXPECT_STREQ(file.getString("LumenoVideo.PreviewZoomSize", ""), "Double");
    // Replaced where it was, as the user spaced it; the other lines kept.
    EXPECT_EQ(read_defaults().find("Other.Key: keep me\nLumenoVideo.PreviewZoomSize: Double\n"
                                   "LumenoVideo.Brightness: 40\n"),
              0u)
        << read_defaults();
    // What was written is now what Cancel goes back to.
    EXPECT_EQ(controls->get_brightness_prop(), 40);
}

// Changes a slider and two radio groups, then cancels: the widgets and the gamma already applied
// must both go back.
TEST_F(ControlsTest, CancelReturnsWidgetsAndStateToTheStoredValues)
{
    controlsWin_c* w = build(
        "LumenoVideo.Brightness: 24\n"
        "LumenoVideo.InputSource: SVideo\n"
        "LumenoVideo.ColorUsage: Medium\n"
        "LumenoVideo.Mirror: False\n");
    ASSERT_NE(w, nullptr);
    controls->show(1);
    move_slider(w->brightSlider, 40);
    // The change is live at this point, so Cancel has something to undo.
    EXPECT_DOUBLE_EQ(XWindow::get_gamma(), 4.0);
    press_toggle(w->sVideoToggle, false);
    press_toggle(w->port2Toggle, true);
    press_toggle(w->mirrorToggle, true);
    press_toggle(w->noMirrorToggle, false);
    press_toggle(w->colorMedToggle, false);
    press_toggle(w->colorHighToggle, true);
    activate(w->cancelButton);

    EXPECT_FALSE(w->is_shown());
    // Stored brightness 24 gives slider 24 / 2 = 12 and gamma 12 / 10 = 1.2.
    EXPECT_EQ(slider_value(w->brightSlider), 12);
    EXPECT_DOUBLE_EQ(XWindow::get_gamma(), 1.2);
    EXPECT_TRUE(XmToggleButtonGadgetGetState(w->sVideoToggle));
    EXPECT_FALSE(XmToggleButtonGadgetGetState(w->port2Toggle));
    EXPECT_FALSE(XmToggleButtonGadgetGetState(w->mirrorToggle));
    EXPECT_TRUE(XmToggleButtonGadgetGetState(w->noMirrorToggle));
    EXPECT_TRUE(XmToggleButtonGadgetGetState(w->colorMedToggle));
    EXPECT_FALSE(XmToggleButtonGadgetGetState(w->colorHighToggle));
    // Nothing was written.
    EXPECT_EQ(read_defaults().find("Port2"), std::string::npos);
}

TEST_F(ControlsTest, HandEditedBrightnessIsClampedForTheSlider)
{
    // Out of range values are pulled into 0 to 100: "250" becomes 100, slider 50, gamma 5.0. An
    // odd value loses its half on the slider only: 31 gives slider 15, but gamma 31 / 20 = 1.55,
    // as gamma comes from the property. Text that is no number counts as 0, and 0 gives min_gamma
    // instead of a gamma of zero.
    struct Case {
        const char* stored;
        int prop, slider;
        double gamma;
    } cases[] = {
        {"250", 100, 50, 5.0},
        {"-10", 0, 0, XWindow::min_gamma},
        {"0", 0, 0, XWindow::min_gamma},
        {"31", 31, 15, 1.55},
        {"bright", 0, 0, XWindow::min_gamma},
        {"100", 100, 50, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Each case needs a panel of its own, so the one from the previous round goes first; in
        // the first round there is none.
        drop_objects();
        controlsWin_c* w = build(std::string("LumenoVideo.Brightness: ") + c.stored + "\n");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(controls->get_brightness_prop(), c.prop);
        EXPECT_EQ(slider_value(w->brightSlider), c.slider);
        // Applies the property directly, without moving the slider, whose position would have lost
        // the half step.
        controls->set_brightness(controls->get_brightness_prop());
        EXPECT_DOUBLE_EQ(XWindow::get_gamma(), c.gamma);
        // Comparing with min_gamma would still pass if min_gamma itself were zero; this would not.
        EXPECT_GT(XWindow::get_gamma(), 0.0);
    }
}

TEST_F(ControlsTest, ReceiveOnlyMakesTheSendingTogglesInsensitive)
{
    // Set before build(), so the panel has to come up with the sending toggles already greyed.
    video->can_send = 0;
    controlsWin_c* w = build("");
    ASSERT_NE(w, nullptr);
    for (Widget t : {w->previewToggle, w->noPreviewToggle, w->mirrorToggle, w->noMirrorToggle,
                     w->pipToggle, w->noPipToggle, w->sVideoToggle, w->port1Toggle, w->port2Toggle})
        EXPECT_FALSE(sensitive(t)) << XtName(t);
    // Brightness does not depend on sending, so it stays usable.
    EXPECT_TRUE(sensitive(w->brightSlider));
    // Settings that need a capture device move only the widget.
    press_toggle(w->noPreviewToggle, true);
    press_toggle(w->previewToggle, false);
    EXPECT_EQ(video->previewing, 0);
    EXPECT_EQ(video->preview_enabled, 0);

    // The same panel must follow a change of can_send: update_controls() brings the toggles back
    // without building the window again.
    video->can_send = 1;
    controls->update_controls();
    EXPECT_TRUE(sensitive(w->port2Toggle));
    EXPECT_TRUE(sensitive(w->pipToggle));
}

// The inset toggles depend on the user's own picture being on. This goes through off, refresh, on
// and refresh again, since a refresh must not undo the dependency either way.
TEST_F(ControlsTest, TurningTheOwnPictureOffDisablesTheInset)
{
    // The video state is set before the build so that the panel starts with the picture running.
    video->can_send = 1;
    video->preview_enabled = 1;
    video->previewing = 1;
    controlsWin_c* w = build("");
    ASSERT_NE(w, nullptr);
    press_toggle(w->previewToggle, false);
    press_toggle(w->noPreviewToggle, true);
    EXPECT_EQ(video->previewing, 0);
    EXPECT_EQ(video->preview_enabled, 0);
    EXPECT_FALSE(sensitive(w->pipToggle));
    EXPECT_FALSE(sensitive(w->noPipToggle));
    // The windows refresh on every change of media state (a conference
    // starting, a still going out); none may offer the inset again.
    controls->update_controls();
    video->media_changed();
    EXPECT_FALSE(sensitive(w->pipToggle));
    EXPECT_FALSE(sensitive(w->noPipToggle));
    // The preview toggle has to stay usable, or the user could not turn the picture on again.
    EXPECT_TRUE(sensitive(w->previewToggle));
    press_toggle(w->noPreviewToggle, false);
    press_toggle(w->previewToggle, true);
    EXPECT_EQ(video->previewing, 1);
    // The inset comes back with the press itself, before any refresh.
    EXPECT_TRUE(sensitive(w->pipToggle));
    video->media_changed();
    EXPECT_TRUE(sensitive(w->noPipToggle));

    press_toggle(w->noPipToggle, false);
    press_toggle(w->pipToggle, true);
    EXPECT_EQ(video->pip, 1);
}

// On a TrueColor display the three usage toggles have nothing to adjust and are greyed, while the
// choice between colour and gray still works.
TEST_F(ControlsTest, TrueColorShowsMillionsAndFixesTheCube)
{
    controlsWin_c* w = build("");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(label_text(w->numColorsLabel), "1.6 million colors used");
    for (Widget t : {w->colorLowToggle, w->colorMedToggle, w->colorHighToggle})
        EXPECT_FALSE(sensitive(t)) << XtName(t);
    EXPECT_TRUE(sensitive(w->colorToggle));
    EXPECT_TRUE(sensitive(w->grayScaleToggle));

    press_toggle(w->colorToggle, false);
    press_toggle(w->grayScaleToggle, true);
    // The choice must reach the shared window state as well as the wording of the label.
    EXPECT_EQ(XWindow::cmap_color, 0);
    EXPECT_EQ(label_text(w->numColorsLabel), "1.6 million grays used");
    EXPECT_FALSE(XmToggleButtonGadgetGetState(w->colorToggle));
}

TEST_F(ControlsTest, HelpSaysWhyTheViewerCannotOpen)
{
    controlsWin_c* w = build("");
    ASSERT_NE(w, nullptr);
    // A local object, only lent to video below. If initialize() fails, the test ends before the
    // pointer is handed over.
    XtHelp help;
    ASSERT_EQ(help.initialize(parent.widget()), 0);
    video->help = &help;
    // Captures only around the press, so that output from building the panel does not get into the
    // text.
    testing::internal::CaptureStderr();
    activate(w->helpButton);
    std::string said = testing::internal::GetCapturedStderr();
    // Taken back before help goes out of scope, so video does not keep a pointer to a dead object.
    video->help = nullptr;
    EXPECT_NE(said.find("Opening help..."), std::string::npos) << said;
    EXPECT_NE(said.find("Can't find help file"), std::string::npos) << said;
}

// An 8-bit display with a colormap of its own.
class ControlsPseudoColorTest : public ControlsTest {
protected:
    // Hides the base version, so googletest starts this suite on an 8-bit display instead.
    static void SetUpTestSuite() { start(harness::XvfbOptions::pseudo_color()); }
};

TEST_F(ControlsPseudoColorTest, ColourUsageIsAdjustableAndTheCountShown)
{
    controlsWin_c* w = build("LumenoVideo.ColorUsage: Medium\n");
    ASSERT_NE(w, nullptr);
    // Makes sure the display really is 8 bits deep; otherwise the checks below would say nothing
    // about this case.
    ASSERT_EQ(XWindow::depth, 8);
    for (Widget t : {w->colorLowToggle, w->colorMedToggle, w->colorHighToggle})
        EXPECT_TRUE(sensitive(t)) << XtName(t);
    // The number is asked for and not written down, and asked again after the switch to Low, since
    // the count may change with the usage.
    std::string want = std::to_string(XWindow::get_colors_used()) + " colors used";
    EXPECT_EQ(label_text(w->numColorsLabel), want);

    press_toggle(w->colorMedToggle, false);
    press_toggle(w->colorLowToggle, true);
    want = std::to_string(XWindow::get_colors_used()) + " colors used";
    EXPECT_EQ(label_text(w->numColorsLabel), want);
    EXPECT_EQ(controls->get_color_usage_ui(), COLOR_USAGE_LOW);
}

}  // namespace
