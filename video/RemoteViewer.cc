/*
 * Shows one remote participant in a dialog of its own and remembers where the user had that
 * dialog. Nothing is built until enable(), which creates the widgets, realizes them, hands their X
 * window ids to the VideoWin and only then fits, places and titles the dialog. The VideoWin and
 * the viewer point at each other, and the picture size flows from the VideoWin through
 * fit_canvas() into width and height, which update_controls() reads. Frame positions go into a map
 * shared by all viewers; hiding, handing over or destroying a viewer writes to it, and placing or
 * showing one reads it.
 */
#include "video/RemoteViewer.h"

#include "snapshot/HqROSnap.h"
#include "snapshot/RemoteSnap.h"
#include "snapshot/Snap.h"

#include <Xm/Xm.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/StatusWin.h"
#include "conf/ConfUser.h"
#include "decode/DecodeCellB.h"
#include "decode/XWindow.h"
#include "desktop/Pictures.h"
#include "desktop/WMHints.h"
#include "desktop/XGlyph.h"
#include "ui/Placement.h"
#include "ui/remoteWin_c.h"
#include "video/Previewer.h"
#include "video/VideoWin.h"
#include "video/VideoWinList.h"

namespace {

const char* const kRemoteZoomKey = "LumenoVideo.RemoteZoomSize";
const int kRemoteHelpTopic = 4150;

void help_cb(Widget, XtPointer client, XtPointer)
{
    // The pointer comes back from void* without adjustment, so the callback must be registered
    // with a RemoteViewer pointer, as initialize() does.
    static_cast<RemoteViewer*>(client)->show_help();
}

void expose_cb(Widget, XtPointer client, XtPointer)
{
    RemoteViewer* self = static_cast<RemoteViewer*>(client);
    // Exposures that come before the first enable() has finished, or while no participant is
    // attached, are ignored.
    if (self->enabled && self->video_win)
        self->video_win->redraw();
}

// Where each participant's window was, by user key, for the rest of the
// session: one who leaves and comes back finds the window where it was.
std::map<std::string, placement::Box>& kept_places()
{
    // Built on first use and shared by all viewers, so an entry outlives the viewer that wrote it.
    static std::map<std::string, placement::Box> places;
    return places;
}

// Two participants may share a name, never a key.
std::string place_key(VideoWin* w)
{
    // Without a user, or when the key comes back empty, the display name indexes the entry
    // instead.
    char key[512] = "";
    if (w->user)
        w->user->key(key, sizeof key);
    return key[0] ? key : w->get_username();
}

// Gives null for a missing dialog as well as for one whose widgets are not built yet, so callers
// need just one test.
Widget shell_of(Dialog* d)
{
    return d && d->window ? d->window->widget() : nullptr;
}

// The other remote viewers, in the order their participants came.
std::vector<RemoteViewer*> remote_viewers(Video* video, RemoteViewer* except)
{
    std::vector<RemoteViewer*> out;
    if (!video || !video->video_list)
        return out;
    for (DListNode* n = video->video_list->head; n; n = n->next) {
        // The cast drops participants whose viewer is of another class, such as the main window,
        // and those with no viewer. Since show(0) leaves enabled set, a hidden viewer still
        // counts.
        RemoteViewer* v = dynamic_cast<RemoteViewer*>(static_cast<VideoWin*>(n)->viewer);
        if (v && v != except && v->enabled && v->window)
            out.push_back(v);
    }
    return out;
}

}  // namespace

RemoteViewer::~RemoteViewer()
{
    // The derived part runs before the base destructor, while the participant and the window can
    // still be asked.
    keep_place();
}

// Without a participant or a readable frame nothing is written, so an earlier entry stands.
void RemoteViewer::keep_place()
{
    placement::Box frame;
    int dx, dy;
    if (video_win && placement::frame_of(shell_of(this), &frame, &dx, &dy))
        kept_places()[place_key(video_win)] = frame;
}

void RemoteViewer::forget(VideoWin* w)
{
    // The window object goes before its viewer: its place is taken now,
    // while both still know whose it is.
    if (w && w == video_win)
        keep_place();
    Viewer::forget(w);
}

// Returns false when there is no remembered place or the frame can't be determined, which tells
// place() to look for a free spot. Only x and y are restored; the window keeps its present size.
bool RemoteViewer::go_back()
{
    Widget me = shell_of(this);
    placement::Box mine;
    int dx, dy;
    if (!me || !video_win)
        return false;
    auto kept = kept_places().find(place_key(video_win));
    if (kept == kept_places().end() ||
        !placement::frame_or_estimate(me, shell_of(video ? video->previewer : nullptr), &mine, &dx,
                                      &dy))
        return false;
    placement::move_frame(me, kept->second.x, kept->second.y, dx, dy);
    return true;
}

// Chooses the first position of a window: the remembered one if there is one, otherwise a spot
// worked out from the frames of the main window and the other viewers.
void RemoteViewer::place()
{
    Widget me = shell_of(this);
    Widget main = shell_of(video ? video->previewer : nullptr);
    placement::Box mine, f;
    int dx, dy, fdx, fdy;
    if (!me || !video_win || !placement::frame_or_estimate(me, main, &mine, &dx, &dy))
        return;
    if (go_back())
        return;
    // The main window goes in first and the others follow in list order, so last ends up as the
    // frame of the latest participant that has one.
    std::vector<placement::Box> taken;
    placement::Box last;
    bool have_last = false;
    if (placement::frame_of(main, &f, &fdx, &fdy)) {
        taken.push_back(f);
        last = f;
        have_last = true;
    }
    // Those the window manager has not mapped yet are where they were sent.
    for (RemoteViewer* v : remote_viewers(video, this))
        if (placement::frame_or_estimate(shell_of(v), main, &f, &fdx, &fdy)) {
            taken.push_back(f);
            last = f;
            have_last = true;
        }
    Screen* scr = XtScreen(me);
    placement::Box at = placement::place(taken, have_last ? &last : nullptr, mine.width,
                                         mine.height, WidthOfScreen(scr), HeightOfScreen(scr));
    placement::move_frame(me, at.x, at.y, dx, dy);
}

// Lays out every enabled remote window afresh, ignoring remembered places and then overwriting
// them with the new ones.
void RemoteViewer::lay_out_everyone(Video* video)
{
    std::vector<RemoteViewer*> all = remote_viewers(video, nullptr);
    Widget main = shell_of(video ? video->previewer : nullptr);
    if (all.empty() || !main)
        return;
    Screen* scr = XtScreen(main);
    // Smaller pictures until the grid fits the screen, or none is left.
    for (int round = 0;; ++round) {
        std::vector<placement::Box> taken, wanted;
        std::vector<int> offsets;
        placement::Box last, f;
        int dx, dy;
        bool fits = true, have_last = placement::frame_of(main, &last, &dx, &dy);
        if (have_last)
            taken.push_back(last);
        for (RemoteViewer* v : all) {
            if (!placement::frame_or_estimate(shell_of(v), main, &f, &dx, &dy))
                continue;
            placement::Box at = placement::place(taken, have_last ? &last : nullptr, f.width,
                                                 f.height, WidthOfScreen(scr), HeightOfScreen(scr));
            // A spot that overlaps the main window or one already laid out in this round means the
            // grid doesn't fit. The window is moved there anyway, so the last round leaves a
            // usable result.
            for (const placement::Box& t : taken)
                fits = fits && !at.overlaps(t);
            taken.push_back(at);
            last = at;
            have_last = true;
            placement::move_frame(shell_of(v), at.x, at.y, dx, dy);
            // Remembered at once, so a window hidden and shown again returns to the grid and not
            // to its older place.
            if (v->video_win)
                kept_places()[place_key(v->video_win)] = at;
        }
        bool smaller = false;
        // Rounds 0, 1 and 2 may shrink the pictures and round 3 only lays out, so there are at
        // most four layouts. If no picture can shrink further, the loop ends earlier, with
        // overlaps left in place.
        if (!fits && round < 3)
            for (RemoteViewer* v : all)
                if (v->video_win && v->video_win->zoom_out_ok()) {
                    v->zoom_out();
                    smaller = true;
                }
        if (!smaller)
            return;
    }
}

// Links both directions but builds no widgets; that waits for initialize().
RemoteViewer::RemoteViewer(Video* v, VideoWin* w) : Viewer(v)
{
    video_win = w;
    if (w)
        w->viewer = this;
}

// The cast holds because initialize() stores nothing but a remoteWin_c in window. It yields null
// before that.
remoteWin_c* RemoteViewer::win()
{
    return static_cast<remoteWin_c*>(window);
}

// Uses the main window as parent. If that isn't built yet, the other overload returns at once and
// window stays null, which enable() checks.
void RemoteViewer::initialize()
{
    initialize(video->previewer ? video->previewer->window : nullptr);
}

void RemoteViewer::initialize(xd_XtWidget_c* parent)
{
    // A second call does nothing, so widgets and callbacks are created once.
    if (window || !parent || !parent->widget())
        return;
    remoteWin_c* w = new remoteWin_c();
    w->create(parent->widget());
    // Zooming resizes the canvas; the dialog must follow or the buttons
    // fall off its bottom edge.
    XtVaSetValues(w->widget(), XmNallowShellResize, True, nullptr);
    window = w;
    status_win = new StatusWin(this, w->remoteInfo);
    remote_snap = new RemoteSnap(video, video_win);
    if (!hq_ro_snap)
        hq_ro_snap = new HqROSnap(video, video_win);
    XmSetGlyphs(w->remoteZoomOutButton, VzoomDown_xpm, true);
    XmSetGlyphs(w->remoteZoomInButton, VzoomUp_xpm, true);
    XmSetGlyphs(w->remoteSnapButton, VlqSnap_xpm, true);
    // A starting size for the canvas; fit_canvas() replaces it with the participant's real display
    // size.
    width = 320;
    height = 240;
    resize_canvas(w->remoteCanvas, width, height);
    setNoWindowResize(w->widget());

    XtAddCallback(w->remoteSnapButton, XmNactivateCallback, snap_callback, remote_snap);
    XtAddCallback(w->remoteCloseButton, XmNactivateCallback, dialog_hide_callback, this);
    XtAddCallback(w->remoteZoomInButton, XmNactivateCallback, viewer_zoom_in_callback, this);
    XtAddCallback(w->remoteZoomOutButton, XmNactivateCallback, viewer_zoom_out_callback, this);
    XtAddCallback(w->remoteHelpButton, XmNactivateCallback, help_cb, this);
    XtAddCallback(w->remoteCanvas, XmNexposeCallback, expose_cb, this);
}

void RemoteViewer::show_help()
{
    video->show_help(kRemoteHelpTopic, APP_ERROR);
}

// With null, shows the participant already attached. It may be called again for a visible viewer,
// to switch participants or refresh it.
void RemoteViewer::enable(VideoWin* w)
{
    if (!window)
        initialize();
    if (!window || (!w && !video_win))
        return;
    if (w) {
        video_win = w;
        w->viewer = this;
        // The snapshot objects were created for whoever was attached at initialize(), so they must
        // be pointed at the new participant.
        set_snap_subject(w);
    }
    window->xd_show();
    remoteWin_c* rw = win();
    // XtWindow() gives no usable id until the widget is realized, so this has to come before the
    // ids are passed on.
    XtRealizeWidget(rw->widget());
    video_win->initialize(XtDisplay(rw->remoteCanvas), XtWindow(rw->widget()),
                          XtWindow(rw->remoteCanvas), width, height,
                          static_cast<DECODE_ZOOM>(zoom_for_size(width, get_zoom_prop())));
    fit_canvas();
    update_controls();
    // Only the first enable chooses a position, so later calls don't move a window the user has
    // dragged. It follows fit_canvas() so that the frame is measured at the picture's size.
    if (!enabled)
        place();
    if (status_win)
        status_win->hide();
    video_win->media_changed();
    update_title();
    enabled = 1;
}

void RemoteViewer::attach_video(VideoWin* w)
{
    // A viewer that lets go of its participant, to hand it to the main
    // window, keeps where the user had it.
    if (video_win && video_win != w)
        keep_place();
    video_win = w;
    if (!w)
        return;
    w->viewer = this;
    set_snap_subject(w);
    w->media_changed();
    // The new participant must draw into this viewer's existing windows.
    if (window)
        w->set_xid(XtWindow(win()->widget()), XtWindow(win()->remoteCanvas));
}

void RemoteViewer::show(short on)
{
    if (on) {
        if (!enabled)
            enable(nullptr);
        // Read before xd_show(), since afterwards a window that was hidden can't be told from one
        // already on screen. Only the hidden one is moved back, so a visible window stays put.
        bool hidden = window && !win()->is_shown();
        if (window)
            window->xd_show();
        if (hidden)
            go_back();
    } else if (enabled && window) {
        // The frame is recorded while the window is still up. enabled stays set, so the next show
        // skips enable() and restores the position through go_back().
        keep_place();
        window->xd_hide();
    }
}

void RemoteViewer::zoom(int z)
{
    if (video_win)
        video_win->zoom(z);
    // The order matters: fit_canvas() copies the size the zoom produced, and update_controls()
    // picks its buttons by that width.
    fit_canvas();
    update_controls();
}

void RemoteViewer::zoom_in()
{
    zoom_step(pane_zoom_in, nullptr, nullptr);
}

void RemoteViewer::zoom_out()
{
    zoom_step(pane_zoom_out, nullptr, nullptr);
}

void RemoteViewer::zoom_to_default()
{
    zoom_step(pane_zoom_to_default, nullptr, nullptr);
}

void RemoteViewer::fit_canvas()
{
    // Without a participant the canvas keeps its last size.
    if (!video_win)
        return;
    width = video_win->display_width;
    height = video_win->display_height;
    if (window)
        resize_canvas(win()->remoteCanvas, width, height);
}

void RemoteViewer::update_controls()
{
    remoteWin_c* w = win();
    if (!w)
        return;
    // With no participant attached, both zoom buttons stay sensitive.
    XtSetSensitive(w->remoteZoomOutButton, !(video_win && !video_win->zoom_out_ok()));
    XtSetSensitive(w->remoteZoomInButton, !(video_win && !video_win->zoom_in_ok()));
    // A picture 160 wide leaves room for the snapshot and close buttons
    // only; the row keeps its order, so Close stays last.
    if (nachos_size_from_width(width) <= NACHOS_160X120) {
        XtUnmanageChild(w->remoteZoomOutButton);
        XtUnmanageChild(w->remoteHelpButton);
    } else {
        XtManageChild(w->remoteZoomOutButton);
        XtManageChild(w->remoteHelpButton);
    }
}

void RemoteViewer::update_title()
{
    Viewer::update_title();
    if (!window)
        return;
    char title[512];
    // A very long name is cut to fit the buffer, and the title stays terminated.
    std::snprintf(title, sizeof title, "%s: %s", AppVideoName, get_username());
    XtVaSetValues(window->widget(), XmNtitle, title, nullptr);
}

int RemoteViewer::get_zoom()
{
    // Reports 2 as long as there is no participant or no decoder to ask.
    return video_win && video_win->decoder ? video_win->decoder->get_zoom() : 2;
}

NACHOS_SIZE RemoteViewer::get_zoom_prop()
{
    return read_zoom_prop(kRemoteZoomKey);
}

void RemoteViewer::set_zoom_prop(NACHOS_SIZE s)
{
    write_zoom_prop(kRemoteZoomKey, s);
}
