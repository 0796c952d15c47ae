/*
 * Runs the dialog for the video settings, moving each setting between three places: the stored
 * values in props, the widgets of the dialog window, and the live video with its windows. The
 * _prop getters read the store, the _ui methods read or set widgets, and the plain setters act on
 * the video. Widget callbacks apply a change at once; OK then stores what the widgets show, while
 * Cancel puts the stored values back into both video and widgets. Until initialize has built the
 * window, the _ui setters do nothing and the _ui getters return defaults.
 */
#include "ui/Controls.h"

#include <Xm/Xm.h>

#include <cstdio>

#include "app/Properties.h"
#include "app/Video.h"
#include "desktop/HelpTopics.h"
#include "desktop/Pictures.h"
#include "desktop/XGlyph.h"
#include "ui/PanelKit.h"
#include "ui/Placement.h"
#include "ui/controlsWin_c.h"
#include "video/Previewer.h"
#include "video/VideoWin.h"
#include "video/VideoWinList.h"

using panel::set_toggle;
using panel::toggle_is_set;

namespace {

// Loading, saving and the _prop getters share these keys; a key changed in one place only would
// lose the user's stored choice.
const char kBrightness[] = "LumenoVideo.Brightness";
const char kPreview[] = "LumenoVideo.Preview";
const char kMirror[] = "LumenoVideo.Mirror";
const char kPip[] = "LumenoVideo.Pip";
const char kColor[] = "LumenoVideo.Color";
const char kInput[] = "LumenoVideo.InputSource";
const char kColorUsage[] = "LumenoVideo.ColorUsage";

// Used both when there is no file and when a key is absent from it. Brightness 30 becomes a gamma
// of 30 * 0.05 = 1.5.
const int kDefaultBrightness = 30;
const int kDefaultInput = NACHOS_PORT1;
const int kDefaultColorUsage = COLOR_USAGE_HIGH;

// Stored brightness to display gamma.
const double kGammaPerStep = 0.05;

}  // namespace

Controls::Controls(Video* v) : Dialog(v) {}

Controls::~Controls()
{
    // props belongs to this object; load_properties and save_properties create it.
    delete props;
}

controlsWin_c* Controls::win() const
{
    // The cast holds because initialize stores nothing but a controlsWin_c in window. The result
    // is null before that.
    return static_cast<controlsWin_c*>(window);
}

void Controls::initialize()
{
    // Without a previewer there is no parent to build on, and the dialog stays unbuilt.
    if (video->previewer)
        initialize(video->previewer->window);
}

void Controls::show(short on)
{
    // Must be read before Dialog::show changes it. Only a dialog going from hidden to shown is
    // placed beside the preview, so showing it again leaves it where the user moved it.
    bool was_shown = win() && win()->is_shown();
    Dialog::show(on);
    if (on && !was_shown && win() && video->previewer && video->previewer->window)
        placement::open_beside(win()->widget(), video->previewer->window->widget());
}

void Controls::initialize(xd_XtWidget_c* parent)
{
    // Builds the window once; later calls return here. The parent must already have its widget,
    // since the dialog is created under it.
    if (window || !parent || !parent->widget())
        return;
    parent->xd_busy(1);
    controlsWin_c* w = new controlsWin_c();
    w->create(parent->widget());
    // Set before the calls below, which reach the widgets through win(): with window still null,
    // update_controls would do nothing and add_callbacks would use a null pointer.
    window = w;
    XmSetGlyphs(w->dimLabel, Vdim_xpm, false);
    XmSetGlyphs(w->brightLabel, Vbright_xpm, false);
    XmSetGlyphs(w->previewToggle, VshowOn_xpm, true);
    XmSetGlyphs(w->noPreviewToggle, VshowOff_xpm, true);
    XmSetGlyphs(w->mirrorToggle, VmirrorOn_xpm, true);
    XmSetGlyphs(w->noMirrorToggle, VmirrorOff_xpm, true);
    XmSetGlyphs(w->pipToggle, VpipOn_xpm, true);
    XmSetGlyphs(w->noPipToggle, VpipOff_xpm, true);
    update_controls();
    add_callbacks();
    reset_properties_ui();
    reset_color_ui();
    parent->xd_busy(0);
}

void Controls::add_callbacks()
{
    // Needs a built window, and hands this object to each callback as client data. Of an on/off
    // pair only the "on" toggle is watched, since its change tells both states; in the groups of
    // three each toggle is watched.
    controlsWin_c* w = win();
    XtAddCallback(w->brightSlider, XmNvalueChangedCallback, brightness_cb, this);
    XtAddCallback(w->previewToggle, XmNvalueChangedCallback, preview_cb, this);
    XtAddCallback(w->mirrorToggle, XmNvalueChangedCallback, mirror_cb, this);
    XtAddCallback(w->pipToggle, XmNvalueChangedCallback, pip_cb, this);
    for (Widget t : {w->sVideoToggle, w->port1Toggle, w->port2Toggle})
        XtAddCallback(t, XmNvalueChangedCallback, input_cb, this);
    XtAddCallback(w->colorToggle, XmNvalueChangedCallback, color_cb, this);
    for (Widget t : {w->colorLowToggle, w->colorMedToggle, w->colorHighToggle})
        XtAddCallback(t, XmNvalueChangedCallback, color_usage_cb, this);
    XtAddCallback(w->okButton, XmNactivateCallback, ok_cb, this);
    XtAddCallback(w->cancelButton, XmNactivateCallback, cancel_cb, this);
    XtAddCallback(w->helpButton, XmNactivateCallback, help_cb, this);
}

// --- Stored values ------------------------------------------------------

void Controls::load_properties(Properties* file)
{
    // Replaces whatever was loaded before. A null file is allowed and fills props with the
    // defaults.
    delete props;
    props = new Properties();
    auto boolean = [&](const char* key, bool dflt) {
        props->setBoolean(key, file ? file->getBoolean(key, dflt) : dflt);
    };
    props->setInteger(
        kBrightness, file ? file->getInteger(kBrightness, kDefaultBrightness) : kDefaultBrightness);
    boolean(kPreview, true);
    boolean(kMirror, true);
    boolean(kPip, false);
    boolean(kColor, true);
    props->setEnum(kInput, InputSourceProps,
                   file ? file->getEnum(kInput, InputSourceProps, kDefaultInput) : kDefaultInput);
    props->setEnum(kColorUsage, ColorUsageProps,
                   file ? file->getEnum(kColorUsage, ColorUsageProps, kDefaultColorUsage)
                        : kDefaultColorUsage);
    props->settle();
}

void Controls::save_properties()
{
    // Takes the values from the widgets, so without a window there is nothing to save.
    controlsWin_c* w = win();
    if (!w)
        return;
    if (!props)
        props = new Properties();
    // The slider works in half steps of the stored value: position 15 is stored as 30. A stored 31
    // is shown as 15 and so saved as 30.
    props->setInteger(kBrightness, panel::slider_value(w->brightSlider) * 2);
    props->setBoolean(kPreview, toggle_is_set(w->previewToggle));
    props->setBoolean(kMirror, toggle_is_set(w->mirrorToggle));
    props->setBoolean(kPip, toggle_is_set(w->pipToggle));
    props->setBoolean(kColor, toggle_is_set(w->colorToggle));
    props->setEnum(kInput, InputSourceProps, get_input_ui());
    props->setEnum(kColorUsage, ColorUsageProps, get_color_usage_ui());
    // props now holds the new values as well, so a later Cancel returns to these and not to those
    // loaded at the start.
    props->saveMerge(kUserDefaultsFile);
}

int Controls::get_brightness_prop()
{
    int v = props ? props->getInteger(kBrightness, kDefaultBrightness) : kDefaultBrightness;
    // The file may hold any number: -5 becomes 0, and anything above kMaxBrightness becomes that
    // limit.
    return panel::clamp(v, 0, kMaxBrightness);
}

short Controls::get_preview_prop()
{
    return props ? props->getBoolean(kPreview, true) : 1;
}

short Controls::get_mirror_prop()
{
    return props ? props->getBoolean(kMirror, true) : 1;
}

short Controls::get_pip_prop()
{
    return props ? props->getBoolean(kPip, false) : 0;
}

short Controls::get_color_prop()
{
    return props ? props->getBoolean(kColor, true) : 1;
}

NACHOS_PORT Controls::get_input_prop()
{
    int v = props ? props->getEnum(kInput, InputSourceProps, kDefaultInput) : kDefaultInput;
    return static_cast<NACHOS_PORT>(v);
}

COLOR_USAGE Controls::get_color_usage_prop()
{
    int v = props ? props->getEnum(kColorUsage, ColorUsageProps, kDefaultColorUsage)
                  : kDefaultColorUsage;
    return static_cast<COLOR_USAGE>(v);
}

// Applies the stored values to the video and leaves the setting toggles to reset_properties_ui.
// set_color takes the colour usage from the toggles, which may still show an abandoned choice, so
// set_color_usage has to come after it to put the stored usage in force. colormap_updated comes
// last, once brightness and colours are settled.
void Controls::reset_properties()
{
    set_preview(get_preview_prop());
    set_mirror(get_mirror_prop());
    set_pip(get_pip_prop());
    set_input(get_input_prop());
    set_brightness(get_brightness_prop());
    set_color(get_color_prop());
    set_color_usage(get_color_usage_prop());
    colormap_updated();
}

// Changes widgets only; nothing is applied to the video by these setters.
void Controls::reset_properties_ui()
{
    set_brightness_ui(get_brightness_prop());
    set_preview_ui(get_preview_prop());
    set_mirror_ui(get_mirror_prop());
    set_pip_ui(get_pip_prop());
    set_input_ui(get_input_prop());
    set_color_ui(get_color_prop());
    set_color_usage_ui(get_color_usage_prop());
}

// --- Applying -----------------------------------------------------------

bool Controls::no_video_windows() const
{
    // True when there is neither a window for the own picture nor a first entry in the list. The
    // colour and brightness setters then address XWindow itself.
    if (video->my_video)
        return false;
    return !(video->video_list && video->video_list->first_video());
}

void Controls::set_brightness(int v)
{
    // The slider's left end is 0; a gamma of 0 would make the colour
    // tables divide by it.
    double g = v * kGammaPerStep;
    // With v = 0 the product is 0 and min_gamma is used instead; v = 30 gives 1.5 and passes
    // unchanged if that is above the minimum.
    if (g < XWindow::min_gamma)
        g = XWindow::min_gamma;
    // With no window to tell, the value goes into XWindow's shared setting; otherwise each
    // existing holder of windows is told.
    if (no_video_windows()) {
        XWindow::set_gamma(g);
        return;
    }
    if (video->my_video)
        video->my_video->set_brightness(static_cast<float>(g));
    if (video->video_list)
        video->video_list->set_brightness(static_cast<float>(g));
}

void Controls::set_preview(short on)
{
    // The inset choice follows the preview only if the video reports success; on failure its
    // toggles stay as they were.
    if (video->set_preview(on))
        enable_pip(on);
}

void Controls::set_mirror(short on)
{
    // Does nothing unless a preview is running.
    if (video->previewing && video->previewer)
        video->previewer->set_mirror(on != 0);
}

void Controls::set_pip(short on)
{
    video->set_pip(on);
}

void Controls::set_input(NACHOS_PORT port)
{
    // A participant who cannot send has no input to switch, so the request is dropped.
    if (video->can_send)
        video->set_input(port);
}

void Controls::set_color(short on)
{
    // Read from the toggles and not from props, so that a usage chosen but not yet saved survives
    // a switch between colour and gray. Before the window exists this is COLOR_USAGE_HIGH.
    COLOR_USAGE u = get_color_usage_ui();
    if (no_video_windows()) {
        XWindow::set_color(on);
        set_color_usage(u);
        return;
    }
    if (video->my_video) {
        video->my_video->set_color(on);
        video->my_video->set_color_usage(u);
    }
    if (video->video_list) {
        video->video_list->set_color(on);
        video->video_list->set_color_usage(u);
    }
}

void Controls::set_color_usage(short u)
{
    // The argument is a plain short, so values outside the enum's range are ignored here, before
    // the cast below.
    if (u < COLOR_USAGE_LOW || u > COLOR_USAGE_HIGH)
        return;
    if (no_video_windows()) {
        XWindow::set_color_usage(static_cast<COLOR_USAGE>(u));
        return;
    }
    if (video->my_video)
        video->my_video->set_color_usage(u);
    if (video->video_list)
        video->video_list->set_color_usage(u);
}

void Controls::colormap_updated()
{
    // The windows come first and the dialog after them, because reset_color_ui reports figures
    // that XWindow holds once they have been updated.
    set_busy(1);
    if (video->my_video)
        video->my_video->colormap_updated();
    if (video->video_list)
        video->video_list->colormap_updated();
    reset_color_ui();
    set_busy(0);
}

// --- Widgets ------------------------------------------------------------

void Controls::reset_color_ui()
{
    controlsWin_c* w = win();
    if (!w)
        return;
    // The label and the colour toggles follow what XWindow reports as in use, which need not be
    // what the user asked for.
    const char* what = XWindow::cmap_color ? "colors" : "grays";
    char text[64];
    if (XWindow::depth == 24)
        std::snprintf(text, sizeof text, "1.6 million %s used", what);
    else
        std::snprintf(text, sizeof text, "%d %s used", XWindow::get_colors_used(), what);
    panel::set_label(w->numColorsLabel, text);
    set_color_ui(static_cast<short>(XWindow::cmap_color));
    // The choice between colour and gray is offered only where the display can do both.
    bool both = XWindow::color_available() && XWindow::grayscale_available();
    panel::set_sensitive(w->colorToggle, both);
    panel::set_sensitive(w->grayScaleToggle, both);
    // With a static cube the number of colours cannot be adjusted, so the three usage toggles are
    // greyed out.
    bool adjustable = !XWindow::static_cube();
    for (Widget t : {w->colorLowToggle, w->colorMedToggle, w->colorHighToggle})
        panel::set_sensitive(t, adjustable);
}

void Controls::update_controls()
{
    controlsWin_c* w = win();
    if (!w)
        return;
    // Only the settings of the own camera depend on being able to send. Brightness and colour are
    // left alone, as they also act on the windows in video_list.
    bool on = video->can_send != 0;
    for (Widget t : {w->previewToggle, w->noPreviewToggle, w->mirrorToggle, w->noMirrorToggle,
                     w->sVideoToggle, w->port1Toggle, w->port2Toggle})
        panel::set_sensitive(t, on);
    // A refresh must not give back the inset the preview choice took away.
    for (Widget t : {w->pipToggle, w->noPipToggle})
        panel::set_sensitive(t, on && inset_allowed);
}

void Controls::enable_pip(short on)
{
    // Recorded before the window check: if the preview is switched off while the dialog is
    // unbuilt, update_controls still finds the inset barred when initialize calls it.
    inset_allowed = on != 0;
    controlsWin_c* w = win();
    if (!w)
        return;
    panel::set_sensitive(w->pipToggle, on != 0);
    panel::set_sensitive(w->noPipToggle, on != 0);
}

NACHOS_PORT Controls::get_input_ui()
{
    controlsWin_c* w = win();
    if (w && toggle_is_set(w->sVideoToggle))
        return NACHOS_SVIDEO;
    if (w && toggle_is_set(w->port2Toggle))
        return NACHOS_PORT2;
    // Also the answer when there is no window or no toggle is set, in line with kDefaultInput.
    return NACHOS_PORT1;
}

COLOR_USAGE Controls::get_color_usage_ui()
{
    controlsWin_c* w = win();
    if (w && toggle_is_set(w->colorLowToggle))
        return COLOR_USAGE_LOW;
    if (w && toggle_is_set(w->colorMedToggle))
        return COLOR_USAGE_MEDIUM;
    // The fallback for a missing window or no set toggle, the same as kDefaultColorUsage.
    return COLOR_USAGE_HIGH;
}

void Controls::set_brightness_ui(int v)
{
    // The reverse of the doubling in save_properties: a stored 30 puts the slider at 15.
    if (controlsWin_c* w = win())
        panel::set_slider_value(w->brightSlider, v / 2);
}

namespace {

// One of a pair of toggles on, the other off.
void set_pair(Widget yes, Widget no, short on)
{
    set_toggle(yes, on != 0);
    set_toggle(no, on == 0);
}

}  // namespace

void Controls::set_preview_ui(short on)
{
    if (controlsWin_c* w = win())
        set_pair(w->previewToggle, w->noPreviewToggle, on);
}

void Controls::set_mirror_ui(short on)
{
    if (controlsWin_c* w = win())
        set_pair(w->mirrorToggle, w->noMirrorToggle, on);
}

void Controls::set_pip_ui(short on)
{
    if (controlsWin_c* w = win())
        set_pair(w->pipToggle, w->noPipToggle, on);
}

void Controls::set_color_ui(short on)
{
    if (controlsWin_c* w = win())
        set_pair(w->colorToggle, w->grayScaleToggle, on);
}

void Controls::set_color_usage_ui(COLOR_USAGE u)
{
    controlsWin_c* w = win();
    if (!w)
        return;
    // All three are set on every call, so the toggle of the former choice is cleared along with
    // setting the new one.
    set_toggle(w->colorLowToggle, u == COLOR_USAGE_LOW);
    set_toggle(w->colorMedToggle, u == COLOR_USAGE_MEDIUM);
    set_toggle(w->colorHighToggle, u == COLOR_USAGE_HIGH);
}

void Controls::set_input_ui(NACHOS_PORT port)
{
    controlsWin_c* w = win();
    if (!w)
        return;
    set_toggle(w->sVideoToggle, port == NACHOS_SVIDEO);
    set_toggle(w->port1Toggle, port == NACHOS_PORT1);
    set_toggle(w->port2Toggle, port == NACHOS_PORT2);
}

void Controls::reset_preview_ui()
{
    // Shows the preview as on whatever props holds; the video itself is not touched.
    set_preview_ui(1);
}

void Controls::reset_pip_ui()
{
    // Likewise shows the inset as off without applying or storing it.
    set_pip_ui(0);
}

// --- Callbacks ----------------------------------------------------------

void Controls::brightness_cb(Widget, XtPointer client, XtPointer call)
{
    Controls* c = static_cast<Controls*>(client);
    // Doubles the slider position as save_properties does, so the brightness seen now is the one
    // that will be stored.
    c->set_brightness(panel::slider_call_value(call) * 2);
    c->colormap_updated();
}

void Controls::preview_cb(Widget, XtPointer client, XtPointer call)
{
    static_cast<Controls*>(client)->set_preview(panel::toggle_call_set(call));
}

void Controls::mirror_cb(Widget, XtPointer client, XtPointer call)
{
    static_cast<Controls*>(client)->set_mirror(panel::toggle_call_set(call));
}

void Controls::pip_cb(Widget, XtPointer client, XtPointer call)
{
    static_cast<Controls*>(client)->set_pip(panel::toggle_call_set(call));
}

void Controls::input_cb(Widget, XtPointer client, XtPointer call)
{
    // Changing from port 1 to port 2 alters two toggles, and each can call here. The one going off
    // is ignored, so the input is switched once.
    if (!panel::toggle_call_set(call))
        return;
    Controls* c = static_cast<Controls*>(client);
    c->set_busy(1);
    // Asks the toggles which port is set, which lets the three of them share this callback.
    c->set_input(c->get_input_ui());
    c->set_busy(0);
}

void Controls::color_cb(Widget, XtPointer client, XtPointer call)
{
    Controls* c = static_cast<Controls*>(client);
    // Runs for both directions, on for colour and off for gray. The refresh must follow, as it
    // brings the colour count in the dialog up to date.
    c->set_color(panel::toggle_call_set(call));
    c->colormap_updated();
}

void Controls::color_usage_cb(Widget, XtPointer client, XtPointer call)
{
    // As with the inputs, only the toggle being switched on counts; otherwise one choice could
    // rebuild the colours twice.
    if (!panel::toggle_call_set(call))
        return;
    Controls* c = static_cast<Controls*>(client);
    c->set_color_usage(c->get_color_usage_ui());
    c->colormap_updated();
}

void Controls::ok_cb(Widget, XtPointer client, XtPointer)
{
    // Only stores: the callbacks have already applied each change as it was made.
    static_cast<Controls*>(client)->save_properties();
}

void Controls::cancel_cb(Widget, XtPointer client, XtPointer)
{
    Controls* c = static_cast<Controls*>(client);
    // Hides the dialog first, then restores the video and last the widgets. Both resets are
    // needed, because the callbacks have already changed the video.
    c->show(0);
    c->reset_properties();
    c->reset_properties_ui();
}

void Controls::help_cb(Widget, XtPointer client, XtPointer)
{
    static_cast<Controls*>(client)->video->show_help(HELP_CONTROLS);
}
