/*
 * Carries settings between three places: the stored properties, the widgets and the running video.
 * Methods ending in _prop read the store, those ending in _ui read or write the widgets, and the
 * plain set_ methods act on the video. A widget change goes through its callback straight to the
 * video; OK copies the widgets to the store, and Cancel copies the store back to the video and the
 * widgets. Loading fills just the store, so reset_properties and reset_properties_ui have to
 * follow before the values show. Traffic figures take a separate path, from the video through
 * show_stats to the labels.
 */
#include "ui/Preferences.h"

#include <Xm/Xm.h>

#include <cstdio>

#include "app/Properties.h"
#include "app/StatsSampler.h"
#include "app/Video.h"
#include "conf/ConfClient.h"
#include "desktop/HelpTopics.h"
#include "ui/PanelKit.h"
#include "ui/preferencesWin_c.h"
#include "video/Nachos.h"
#include "video/Previewer.h"
#include "video/VideoWin.h"
#include "video/VideoWinList.h"

namespace {

// Both loading and saving use these keys, so a changed string leaves values already stored under
// the old one unread.
const char kMotionSpeed[] = "LumenoVideo.MotionSpeed";
const char kResolution[] = "LumenoVideo.Resolution";
const char kReplenish[] = "LumenoVideo.Replenish";
const char kRefreshInterval[] = "LumenoVideo.RefreshInterval";

// Each default serves twice: when the file lacks the key, and when no store has been loaded at
// all.
const int kDefaultFps = 10;
const int kDefaultResolution = NACHOS_320X240;
const bool kDefaultReplenish = false;
const int kDefaultRefreshMs = 1000;
// A whole picture at least every ten seconds, and not every frame.
const int kLeastRefreshMs = 100, kMostRefreshMs = 10000;

// The board reports PAL as video format 1.
const int kPalFormat = 1;

}  // namespace

// No window is built here. Until initialize succeeds win() is null, and the methods that touch
// widgets check for that.
Preferences::Preferences(Video* v) : Dialog(v) {}

Preferences::~Preferences()
{
    delete props;
}

preferencesWin_c* Preferences::win() const
{
    // The cast holds because initialize stores a preferencesWin_c in window. A null window stays
    // null through it.
    return static_cast<preferencesWin_c*>(window);
}

void Preferences::initialize()
{
    if (video->previewer)
        initialize(video->previewer->window);
}

void Preferences::initialize(xd_XtWidget_c* parent)
{
    // A second call leaves the existing window alone, so callbacks are not added twice. The parent
    // needs a widget already, since create builds under it.
    if (window || !parent || !parent->widget())
        return;
    // The early return comes before this, so every path that marks the parent busy also reaches
    // the matching call at the end.
    parent->xd_busy(1);
    preferencesWin_c* w = new preferencesWin_c();
    w->create(parent->widget());
    // Must be set before the calls below: they reach the widgets through win(), and add_callbacks
    // uses the result without a check.
    window = w;
    // Fresh labels hold placeholder texts, so the remembered figures go back to -1 and the first
    // statistics replace them, even when a figure is 0.
    shown = Shown();
    update_controls();
    add_callbacks();
    // Comes before the stored values are shown, because it sets the slider's maximum for the video
    // format and may lower the slider's value.
    reset_resolution_ui();
    reset_properties_ui();
    parent->xd_busy(0);
}

// Passes this as client data, which the static callbacks cast back, so the object has to outlive
// the widgets or at least their callbacks.
void Preferences::add_callbacks()
{
    preferencesWin_c* w = win();
    // A Motif scale calls this when a drag ends, not during it, so the limit is applied once per
    // drag.
    XtAddCallback(w->motionSlider, XmNvalueChangedCallback, motion_cb, this);
    for (Widget t : {w->lowPictToggle, w->medPictToggle, w->highPictToggle})
        XtAddCallback(t, XmNvalueChangedCallback, resolution_cb, this);
    XtAddCallback(w->replenishToggle, XmNvalueChangedCallback, replenish_cb, this);
    XtAddCallback(w->okButton, XmNactivateCallback, ok_cb, this);
    XtAddCallback(w->cancelButton, XmNactivateCallback, cancel_cb, this);
    XtAddCallback(w->helpButton, XmNactivateCallback, help_cb, this);
}

bool Preferences::is_shown()
{
    preferencesWin_c* w = win();
    return w && w->is_shown();
}

// --- Stored values ------------------------------------------------------

void Preferences::load_properties(Properties* file)
{
    // The old store goes first, so file must be a different object. It is only read here and stays
    // the caller's.
    delete props;
    props = new Properties();
    props->setInteger(kMotionSpeed,
                      file ? file->getInteger(kMotionSpeed, kDefaultFps) : kDefaultFps);
    props->setEnum(kResolution, ResolutionProps,
                   file ? file->getEnum(kResolution, ResolutionProps, kDefaultResolution)
                        : kDefaultResolution);
    props->setBoolean(kReplenish,
                      file ? file->getBoolean(kReplenish, kDefaultReplenish) : kDefaultReplenish);
    props->setInteger(kRefreshInterval, file ? file->getInteger(kRefreshInterval, kDefaultRefreshMs)
                                             : kDefaultRefreshMs);
    props->settle();
}

void Preferences::save_properties()
{
    preferencesWin_c* w = win();
    if (!w)
        return;
    // Happens when nothing was loaded. The refresh interval has no widget, so it is not written
    // below; a loaded store simply keeps the value it had.
    if (!props)
        props = new Properties();
    props->setInteger(kMotionSpeed, get_fps_limit_ui());
    props->setEnum(kResolution, ResolutionProps, get_send_size_ui());
    props->setBoolean(kReplenish, get_replenish_ui());
    props->saveMerge(kUserDefaultsFile);
}

void Preferences::reset_properties()
{
    // Values come from the store, not the widgets, so this undoes changes that were applied but
    // not saved. While the video cannot send, the three setters pass nothing on.
    set_fps_limit(get_fps_limit_prop());
    set_send_size(get_send_size_prop());
    set_replenish(get_replenish_prop());
}

void Preferences::reset_properties_ui()
{
    set_fps_limit_ui(get_fps_limit_prop());
    set_send_size_ui(get_send_size_prop());
    set_replenish_ui(get_replenish_prop());
}

int Preferences::get_fps_limit_prop()
{
    // A limit of 0 would make the capture interval divide by it.
    int v = props ? props->getInteger(kMotionSpeed, kDefaultFps) : kDefaultFps;
    // A stored 0 comes back as 1, and 60 as 30.
    return panel::clamp(v, 1, kMaxFps);
}

NACHOS_SIZE Preferences::get_send_size_prop()
{
    int v = props ? props->getEnum(kResolution, ResolutionProps, kDefaultResolution)
                  : kDefaultResolution;
    return static_cast<NACHOS_SIZE>(v);
}

bool Preferences::get_replenish_prop()
{
    return props ? props->getBoolean(kReplenish, kDefaultReplenish) : kDefaultReplenish;
}

int Preferences::get_refresh_interval_prop()
{
    int v = props ? props->getInteger(kRefreshInterval, kDefaultRefreshMs) : kDefaultRefreshMs;
    // A stored 50 becomes 100 and 20000 becomes 10000; values between the ends pass unchanged.
    return panel::clamp(v, kLeastRefreshMs, kMostRefreshMs);
}

// --- Applying -----------------------------------------------------------

void Preferences::set_replenish(bool on)
{
    // The refresh interval is read at each call, so a newly loaded one takes effect the next time
    // replenishment is set.
    if (video->can_send)
        video->set_replenish(on, get_refresh_interval_prop());
}

void Preferences::set_fps_limit(int n)
{
    // No clamping here: the slider and get_fps_limit_prop both keep the value at 1 or more.
    if (video->can_send)
        video->set_fps_limit(n);
}

void Preferences::set_send_size(NACHOS_SIZE size)
{
    if (!video->can_send)
        return;
    video->set_send_size(size);
    // After the size is set, so that the label shows the picture size the video holds from now on.
    reset_resolution_ui();
    static const APP_CTLMSG quality[] = {CTL_QUALITY_LOW, CTL_QUALITY_MEDIUM, CTL_QUALITY_HIGH};
    // The size picks the message by its distance from the smallest, so the three sizes must be
    // consecutive and in the order of the array: the smallest gives index 0 and CTL_QUALITY_LOW.
    // The range check keeps other sizes from indexing outside it; they are set but not announced.
    if (size >= NACHOS_160X120 && size <= NACHOS_640X480)
        video->send_message(quality[size - NACHOS_160X120]);
}

// --- Widgets ------------------------------------------------------------

void Preferences::reset_resolution_ui()
{
    preferencesWin_c* w = win();
    if (!w)
        return;
    // Without a board the higher limit applies. With PAL a slider standing at 30 ends up with both
    // maximum and value at 25, while one at 10 keeps its value.
    int max = video->nachos && video->nachos->video_format == kPalFormat ? kMaxFpsPal : kMaxFps;
    char text[32];
    std::snprintf(text, sizeof text, "%d", max);
    panel::set_label(w->motionHighLabel, text);
    // Both at once: the scale refuses a maximum below its value, and a
    // value above its maximum.
    int value = panel::slider_value(w->motionSlider);
    XtVaSetValues(w->motionSlider, XmNmaximum, max, XmNvalue, value < max ? value : max, nullptr);
    // Reads together with the fixed label beside it as "No pixels being sent"; it stays when there
    // is no own picture or just a placeholder.
    std::snprintf(text, sizeof text, "No");
    VideoWin* mine = video->my_video;
    if (mine && !mine->placeholder)
        std::snprintf(text, sizeof text, "%dx%d", mine->recv_width, mine->recv_height);
    panel::set_label(w->pictSizeValueLabel, text);
}

void Preferences::update_controls()
{
    preferencesWin_c* w = win();
    if (!w)
        return;
    // Matches the setters, which do nothing while the video cannot send: the widgets that would
    // call them are greyed, while the buttons and figures stay usable.
    bool on = video->can_send != 0;
    for (Widget t : {w->lowPictToggle, w->medPictToggle, w->highPictToggle, w->motionSlider,
                     w->motionLowLabel, w->motionHighLabel, w->replenishToggle})
        panel::set_sensitive(t, on);
}

int Preferences::get_fps_limit_ui()
{
    preferencesWin_c* w = win();
    // Without a window the stored limit stands in, so callers get a usable number either way.
    return w ? panel::slider_value(w->motionSlider) : get_fps_limit_prop();
}

NACHOS_SIZE Preferences::get_send_size_ui()
{
    preferencesWin_c* w = win();
    if (w && panel::toggle_is_set(w->lowPictToggle))
        return NACHOS_160X120;
    if (w && panel::toggle_is_set(w->medPictToggle))
        return NACHOS_320X240;
    // Also the answer when neither of the other toggles is set or there is no window;
    // get_send_size_prop gives the stored size instead.
    return NACHOS_640X480;
}

void Preferences::set_fps_limit_ui(int n)
{
    if (preferencesWin_c* w = win())
        panel::set_slider_value(w->motionSlider, n);
}

void Preferences::set_send_size_ui(NACHOS_SIZE size)
{
    preferencesWin_c* w = win();
    if (!w)
        return;
    // All three are written, so the previous choice is cleared: 320x240 gives off, on, off. A size
    // outside the three leaves none set.
    panel::set_toggle(w->lowPictToggle, size == NACHOS_160X120);
    panel::set_toggle(w->medPictToggle, size == NACHOS_320X240);
    panel::set_toggle(w->highPictToggle, size == NACHOS_640X480);
}

bool Preferences::get_replenish_ui()
{
    preferencesWin_c* w = win();
    return w ? panel::toggle_is_set(w->replenishToggle) : get_replenish_prop();
}

void Preferences::set_replenish_ui(bool on)
{
    if (preferencesWin_c* w = win())
        panel::set_toggle(w->replenishToggle, on);
}

// --- Statistics ---------------------------------------------------------

int Preferences::estimated_demand(int remote_windows, bool multicast, int sent, int received)
{
    // Without a group every participant gets a copy of what is sent.
    return multicast ? sent + received : remote_windows * sent + received;
}

void Preferences::update_stats()
{
    if (!is_shown())
        return;
    float fps;
    int sent, received;
    video->get_stats(&fps, &sent, &received);
    show_stats(fps, sent, received);
}

void Preferences::show_stats(float fps, int sent, int received)
{
    preferencesWin_c* w = win();
    if (!w)
        return;
    // One decimal, cut rather than rounded.
    fps = static_cast<float>(static_cast<int>(fps * 10.0f) / 10.0);
    int estimate = 0;
    // With no video flowing the estimate stays 0 whatever the counters say.
    if (video->sending_video || video->receiving_video) {
        const DList* remote = video->video_list;
        // A ttl of 0 or more counts as multicast. With 3 remote windows, 100 sent and 200
        // received, that gives 300; without multicast, 3 * 100 + 200 = 500.
        estimate =
            estimated_demand(remote ? remote->num_nodes() : 0,
                             video->conf_client && video->conf_client->ttl >= 0, sent, received);
    }
    char text[32];
    // An exact float comparison works because both sides went through the same cut.
    if (fps != shown.fps) {
        std::snprintf(text, sizeof text, "%3.1f", fps);
        panel::set_label(w->fpsValueLabel, text);
        panel::set_label(w->fpsQualityLabel, get_fps_value_str(fps));
        shown.fps = fps;
    }
    if (sent != shown.sent) {
        std::snprintf(text, sizeof text, "%d", sent);
        panel::set_label(w->netDemandValueLabel, text);
        shown.sent = sent;
    }
    if (received != shown.received) {
        std::snprintf(text, sizeof text, "%d", received);
        panel::set_label(w->confDemandValueLabel, text);
        shown.received = received;
    }
    if (estimate != shown.estimate) {
        std::snprintf(text, sizeof text, "%d", estimate);
        panel::set_label(w->estimatedDemandValueLabel, text);
        panel::set_label(w->estimatedDemandQualityLabel, get_kbps_value_str(estimate));
        shown.estimate = estimate;
    }
}

// --- Callbacks ----------------------------------------------------------

void Preferences::motion_cb(Widget, XtPointer client, XtPointer call)
{
    static_cast<Preferences*>(client)->set_fps_limit(panel::slider_call_value(call));
}

void Preferences::resolution_cb(Widget, XtPointer client, XtPointer call)
{
    // In a radio box one click changes two toggles, the old one going off and the new one coming
    // on; acting on the second alone applies the size once.
    if (!panel::toggle_call_set(call))
        return;
    Preferences* p = static_cast<Preferences*>(client);
    p->set_send_size(p->get_send_size_ui());
}

void Preferences::replenish_cb(Widget, XtPointer client, XtPointer call)
{
    // This toggle stands alone, so switching off matters as much as switching on and both are
    // passed on.
    static_cast<Preferences*>(client)->set_replenish(panel::toggle_call_set(call));
}

void Preferences::ok_cb(Widget, XtPointer client, XtPointer)
{
    // The values took effect when the widgets changed, so storing them is all that is left.
    static_cast<Preferences*>(client)->save_properties();
}

void Preferences::cancel_cb(Widget, XtPointer client, XtPointer)
{
    Preferences* p = static_cast<Preferences*>(client);
    p->show(0);
    // With 10 stored and the slider dragged to 25, the video is already limited to 25; this puts
    // it back to 10, and the next call moves the slider back too.
    p->reset_properties();
    p->reset_properties_ui();
}

void Preferences::help_cb(Widget, XtPointer client, XtPointer)
{
    static_cast<Preferences*>(client)->video->show_help(HELP_PREFERENCES);
}
