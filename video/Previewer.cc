/*
 * Runs the main window, which shows the user's own picture, a remote one, or a remote one with the
 * user's own as an inset. initialize builds and realizes the widgets, and enable gives the first
 * picture its decoder and canvas. set_preview and set_pip then move pictures between this window
 * and the remote viewers: attaching points a picture at a canvas here, detaching hides its remote
 * viewer in saved_viewer so that it can be given back later. Zooming and most switches end in
 * fit_canvas and update_controls, which fit the geometry and buttons to video_win and pip_video.
 */
#include "video/Previewer.h"

#include <Xm/Label.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/Properties.h"
#include "app/StatusWin.h"
#include "conf/Attribute.h"
#include "conf/ConfClient.h"
#include "conf/ConfUser.h"
#include "decode/DecodeCellB.h"
#include "decode/XWindow.h"
#include "desktop/ColorIcon.h"
#include "desktop/Pictures.h"
#include "desktop/WMHints.h"
#include "desktop/XGlyph.h"
#include "desktop/XtAbout.h"
#include "desktop/XtComments.h"
#include "snapshot/HqROSnap.h"
#include "snapshot/HqSnap.h"
#include "snapshot/RemoteSnap.h"
#include "ui/Controls.h"
#include "ui/Preferences.h"
#include "ui/previewWin_c.h"
#include "video/Nachos.h"
#include "video/RemoteViewer.h"
#include "video/VideoWin.h"
#include "video/VideoWinList.h"

namespace {

const char* const kPreviewZoomKey = "LumenoVideo.PreviewZoomSize";
const char* const kPipLocationKey = "LumenoVideo.PipLocation";
const int kQuickHelpTopic = 4050;
const int kExtendedHelpTopic = 4000;

Previewer* self_of(XtPointer client)
{
    return static_cast<Previewer*>(client);
}

void clear_picture(VideoWin* w)
{
    if (w && w->window)
        w->window->clear();
}

void blast(VideoWin* w)
{
    if (w)
        w->redraw();
}

bool in_conference(Video* v)
{
    return v->conf_client && v->conf_client->c_me && v->conf_client->c_me->u_status == U_CONFER;
}

bool one_way(Video* v)
{
    return v->conf_client && v->conf_client->mode == CONF_ONEWAY;
}

bool presenter(Video* v)
{
    return v->conf_client && v->conf_client->c_me && (v->conf_client->c_me->u_flags & IS_PRESENTER);
}

void set_managed(Widget w, bool on)
{
    if (on)
        XtManageChild(w);
    else
        XtUnmanageChild(w);
}

// Unmapping hides the widget but leaves it managed, so it keeps its window and its place in the
// parent, unlike set_managed.
void set_mapped(Widget w, bool on)
{
    XtSetMappedWhenManaged(w, on ? True : False);
}

}  // namespace

Previewer::Previewer(Video* v) : Viewer(v) {}

Previewer::~Previewer()
{
    // At the end of the run the window objects are gone already: the
    // saved viewer is nobody's any more.
    delete saved_viewer;
    saved_viewer = nullptr;
    delete icon;
    icon = nullptr;
    delete hq_snap;
    hq_snap = nullptr;
    // The inset may have been handed to another viewer since; its back pointer is cleared only
    // while it still names this one.
    if (pip_video && pip_video->viewer == this)
        pip_video->viewer = nullptr;
    pip_video = nullptr;
    video->forget(this);
}

// Drops the references to a window object that is going away, so that no later redraw, snapshot or
// zoom reaches it.
void Previewer::forget(VideoWin* w)
{
    forget_snap_subject(w);
    if (hq_snap)
        hq_snap->forget(w);
    // video_win is nulled before reset_video, which would otherwise clear the picture of the
    // object being forgotten.
    if (video_win == w) {
        video_win = nullptr;
        // The hidden viewer kept for giving this one back has no use now.
        reset_video();
    }
    if (pip_video == w)
        pip_video = nullptr;
    // The pointer alone is dropped here; the viewer is not deleted.
    if (w->viewer && w->viewer != this && saved_viewer == w->viewer)
        saved_viewer = nullptr;
}

void Previewer::set_video_toggle_sensitive(bool on)
{
    if (window && win()->videoToggle)
        XtSetSensitive(win()->videoToggle, on ? True : False);
}

previewWin_c* Previewer::win()
{
    return static_cast<previewWin_c*>(window);
}

Widget Previewer::get_canvas()
{
    return window ? win()->previewCanvas : nullptr;
}

Widget Previewer::get_rootwidget()
{
    return window ? win()->widget() : nullptr;
}

// Deletes the hidden remote viewer. The member is nulled first and the own picture and the whole
// list are searched for back pointers, so that nothing found there still names the viewer when it
// is deleted.
void Previewer::drop_saved_viewer()
{
    RemoteViewer* old = saved_viewer;
    saved_viewer = nullptr;
    if (!old)
        return;
    // A window object still naming it would be left with a dead viewer.
    auto let_go = [old](VideoWin* w) {
        if (w && w->viewer == old)
            w->viewer = nullptr;
    };
    let_go(video->my_video);
    if (video->video_list)
        for (DListNode* n = video->video_list->head; n; n = n->next)
            let_go(static_cast<VideoWin*>(n));
    delete old;
}

// --- Building ---------------------------------------------------------

void Previewer::initialize(Display* display, const char*, int* argc, char** argv)
{
    // A second call does nothing, so the widgets and callbacks are set up once.
    if (window)
        return;
    previewWin_c* w = new previewWin_c();
    w->create(display, "LumenoVideo", argc ? *argc : 0, argv);
    window = w;
    Widget shell = w->widget();

    icon = new ColorIcon(shell, Video_xpm);
    status_win = new StatusWin(this, w->previewInfo);
    remote_snap = new RemoteSnap(video, video_win);
    hq_snap = new HqSnap(video, video->my_video);
    hq_ro_snap = new HqROSnap(video, video_win);

    XmSetGlyphs(w->zoomOutButton, VzoomDown_xpm, true);
    XmSetGlyphs(w->zoomInButton, VzoomUp_xpm, true);
    XmSetGlyphs(w->hqSnapButton, VhqSnap_xpm, true);
    XmSetGlyphs(w->snapButton, VlqSnap_xpm, true);
    XmSetGlyphs(w->videoToggle, VmuteVideo_xpm, true);
    XmSetGlyphs(w->audioToggle, AmuteAudio_xpm, true);

    update_title();
    Position x = 0, y = 0;
    XtVaGetValues(w->pipCanvas, XmNx, &x, XmNy, &y, nullptr);
    pip_x = x;
    pip_y = y;
    // Stays greyed until enable finds the user's own picture in the main canvas and a capture
    // board behind it.
    XtSetSensitive(w->hqSnapButton, False);

    name_label = XtVaCreateWidget("previewName", xmLabelWidgetClass, w->previewCanvas, nullptr);

    XtAddEventHandler(w->pipCanvas, ButtonPressMask | ButtonReleaseMask | Button1MotionMask, False,
                      pip_drag_handler, this);
    // Set on the shell and not on the canvas, so that iconifying the whole window is what starts
    // and stops previewing.
    XtAddEventHandler(shell, StructureNotifyMask, False, map_handler, this);

    XtAddCallback(w->videoMenu, XmNcascadingCallback, video_menu_cb, this);
    XtAddCallback(w->exitButton, XmNactivateCallback, exit_cb, this);
    XtAddCallback(w->controlsButton, XmNactivateCallback, dialog_show_callback, video->controls);
    XtAddCallback(w->preferencesButton, XmNactivateCallback, dialog_show_callback,
                  video->preferences);
    // The snapshot objects themselves are the client data, so they have to be created before this
    // point and must live as long as the buttons can be pressed.
    XtAddCallback(w->snapButton, XmNactivateCallback, snap_callback, remote_snap);
    XtAddCallback(w->hqSnapButton, XmNactivateCallback, snap_callback, hq_snap);
    XtAddCallback(w->quickHelpButton, XmNactivateCallback, help_cb, this);
    XtAddCallback(w->extendHelpButton, XmNactivateCallback, help_cb, this);
    XtAddCallback(w->zoomInButton, XmNactivateCallback, viewer_zoom_in_callback, this);
    XtAddCallback(w->zoomOutButton, XmNactivateCallback, viewer_zoom_out_callback, this);
    XtAddCallback(w->videoToggle, XmNvalueChangedCallback, video_toggle_cb, this);
    XtAddCallback(w->audioToggle, XmNvalueChangedCallback, audio_toggle_cb, this);
    XtAddCallback(w->commentButton, XmNactivateCallback, desktop_cb, this);
    XtAddCallback(w->aboutButton, XmNactivateCallback, desktop_cb, this);
    XtAddCallback(w->showButton, XmNactivateCallback, show_everyone_cb, this);
    for (Widget item :
         {w->videoMuteButton, w->audioMuteButton, w->zoomInMenuButton, w->zoomOutMenuButton})
        XtAddCallback(item, XmNactivateCallback, key_item_cb, this);
    XtAddCallback(w->previewCanvas, XmNexposeCallback, expose_cb, this);

    // Zooming resizes the canvas; the window must follow or the buttons
    // fall off its bottom edge.
    XtVaSetValues(shell, XmNallowShellResize, True, nullptr);
    // The X windows exist from here on. enable and show_on pass XtWindow ids to the pictures, so
    // they depend on this having run.
    XtRealizeWidget(shell);
    set_mapped(w->pipCanvas, false);
    XtUnmanageChild(w->snapButton);
    setNoWindowResize(shell);
}

// Runs as the menu is about to open and greys the show item unless some listed picture has a
// viewer other than this one. The state is worked out afresh each time, as pictures may have moved
// since.
void Previewer::video_menu_cb(Widget, XtPointer client, XtPointer)
{
    Previewer* self = self_of(client);
    bool elsewhere = false;
    if (self->video->video_list)
        for (DListNode* n = self->video->video_list->head; n && !elsewhere; n = n->next) {
            Viewer* v = static_cast<VideoWin*>(n)->viewer;
            elsewhere = v && v != self;
        }
    XtSetSensitive(self->win()->showButton, elsewhere ? True : False);
}

void Previewer::help_cb(Widget w, XtPointer client, XtPointer)
{
    Previewer* self = self_of(client);
    self->video->show_help(w == self->win()->quickHelpButton ? kQuickHelpTopic
                                                             : kExtendedHelpTopic);
}

void Previewer::video_toggle_cb(Widget w, XtPointer client, XtPointer)
{
    // A set toggle means muted, hence the inversion: set gives 0, cleared gives 1.
    self_of(client)->video->enable_video(XmToggleButtonGetState(w) ? 0 : 1);
}

void Previewer::audio_toggle_cb(Widget w, XtPointer client, XtPointer)
{
    Video* v = self_of(client)->video;
    bool set = XmToggleButtonGetState(w);
    // The local audio is switched first, then the message reports the same state to the
    // conference.
    v->enable_audio(set ? 0 : 1);
    v->send_audio_message(set ? CTL_AUDIO_OFF : CTL_AUDIO_ON);
}

void Previewer::desktop_cb(Widget w, XtPointer client, XtPointer)
{
    Previewer* self = self_of(client);
    Widget shell = self->win()->widget();
    Video* v = self->video;
    if (w == self->win()->aboutButton && v->about) {
        // The dialog is built on first use, with the busy state set around the building; later
        // calls just show it.
        if (!v->about->is_initialized()) {
            self->set_busy(1);
            v->about->initialize(shell);
            self->set_busy(0);
        }
        v->about->show(true);
    } else if (w == self->win()->commentButton && v->comments) {
        if (!v->comments->is_initialized()) {
            self->set_busy(1);
            v->comments->initialize(shell);
            self->set_busy(0);
        }
        v->comments->show(true);
    }
}

// The menu items do their work through the matching buttons, so both ways share one path. An item
// whose button is hidden or greyed does nothing, which keeps the limits set by update_controls and
// update_mute in force here too.
void Previewer::key_item_cb(Widget w, XtPointer client, XtPointer)
{
    Previewer* self = self_of(client);
    previewWin_c* pw = self->win();
    Widget button = w == pw->videoMuteButton    ? pw->videoToggle
                    : w == pw->audioMuteButton  ? pw->audioToggle
                    : w == pw->zoomInMenuButton ? pw->zoomInButton
                                                : pw->zoomOutButton;
    if (!XtIsManaged(button) || !XtIsSensitive(button))
        return;
    // The last argument True makes the toggle run its value-changed callbacks; without it the
    // button would look switched while video or audio stayed as it was.
    if (button == pw->videoToggle || button == pw->audioToggle)
        XmToggleButtonSetState(button, XmToggleButtonGetState(button) ? False : True, True);
    else
        XtCallCallbacks(button, XmNactivateCallback, nullptr);
}

void Previewer::show_everyone_cb(Widget, XtPointer client, XtPointer)
{
    Previewer* self = self_of(client);
    if (self->video->video_list) {
        self->video->video_list->show(1);
        RemoteViewer::lay_out_everyone(self->video);
    }
}

void Previewer::expose_cb(Widget, XtPointer client, XtPointer)
{
    Previewer* self = self_of(client);
    // Both pictures are redrawn, whichever part was exposed; blast skips one that is absent.
    blast(self->video_win);
    blast(self->pip_video);
}

void Previewer::map_handler(Widget, XtPointer client, XEvent* ev, Boolean*)
{
    Video* v = self_of(client)->video;
    if (ev->type == MapNotify)
        v->set_previewing(1);
    else if (ev->type == UnmapNotify)
        v->set_previewing(0);
}

void Previewer::pip_drag_handler(Widget w, XtPointer client, XEvent* ev, Boolean*)
{
    Previewer* self = self_of(client);
    Widget canvas = self->win()->previewCanvas;
    switch (ev->type) {
    case ButtonPress:
        // The canvas keeps its size while the inset moves inside it.
        XtVaSetValues(canvas, XmNresizePolicy, XmRESIZE_NONE, nullptr);
        // The press point is kept for the whole drag and not updated on motion. Positions are
        // relative to the inset, which moves along: pressed at (10, 10), a motion to (15, 12)
        // moves it by (5, 2), and the pointer is then at (10, 10) again.
        self->drag_x = ev->xbutton.x;
        self->drag_y = ev->xbutton.y;
        break;
    case MotionNotify:
        if (ev->xmotion.x != self->drag_x || ev->xmotion.y != self->drag_y)
            self->move_pip(ev->xmotion.x - self->drag_x, ev->xmotion.y - self->drag_y);
        break;
    case ButtonRelease:
        XtVaSetValues(canvas, XmNresizePolicy, XmRESIZE_ANY, nullptr);
        break;
    default:
        return;
    }
    // Only the latest pointer position matters.
    Display* d = XtDisplay(w);
    XEvent skipped;
    // Queued motions are thrown away, since they were measured against the inset's place before
    // this move and would shift it again.
    while (XCheckTypedWindowEvent(d, XtWindow(w), MotionNotify, &skipped)) {
    }
    XSync(d, False);
}

// --- Which picture is where -------------------------------------------

void Previewer::show_on(VideoWin* w, Widget canvas)
{
    w->viewer = this;
    w->set_xid(XtWindow(win()->widget()), XtWindow(canvas));
}

// Starts a picture in the main canvas, decoder included, where attach_video just redirects one. A
// null w starts the present video_win again; with neither there is nothing to do.
void Previewer::enable(VideoWin* w)
{
    if (!window || (!w && !video_win))
        return;
    if (w) {
        video_win = w;
        w->viewer = this;
        set_snap_subject(w);
    }
    if (hq_snap)
        hq_snap->video_win = video->my_video;
    previewWin_c* pw = win();
    // The own picture takes its size from the capture board. For a remote one the width and height
    // already held are passed on.
    if (video_win == video->my_video && video->nachos) {
        width = video->nachos->width;
        height = video->nachos->height;
        XtSetSensitive(pw->hqSnapButton, True);
    }
    video_win->initialize(XtDisplay(pw->previewCanvas), XtWindow(pw->widget()),
                          XtWindow(pw->previewCanvas), width, height,
                          static_cast<DECODE_ZOOM>(zoom_for_size(width, get_zoom_prop())));
    // With an inset the zoom step has to treat both pictures together; with one picture fitting
    // the canvas is enough.
    if (video->pip) {
        zoom_to_default();
    } else {
        fit_canvas();
        update_controls();
    }
    update_title();
    // A stand-in picture keeps the line that says why there is no camera.
    if (status_win && !video_win->placeholder)
        status_win->hide();
    enabled = 1;
}

void Previewer::attach_video(VideoWin* w)
{
    // Null is allowed and leaves the main canvas without a picture, as when the inset is on before
    // a remote sender has come.
    video_win = w;
    if (w)
        set_snap_subject(w);
    if (w && window)
        show_on(w, win()->previewCanvas);
    else if (w)
        w->viewer = this;
    // The title names whoever the main window now shows.
    update_title();
}

void Previewer::attach_pip_video(VideoWin* w)
{
    pip_video = w;
    if (w && window)
        show_on(w, win()->pipCanvas);
    else if (w)
        w->viewer = this;
    update_title();
}

// Takes a remote picture out of its own window. Must run before attach_video, which overwrites the
// w->viewer read here. A picture already shown by this window is left alone, so that calling twice
// does not lose the saved viewer.
void Previewer::detach_video_from_original(VideoWin* w)
{
    if (!w || w->viewer == this)
        return;
    // There is room for one hidden viewer; one left from another picture is deleted before it is
    // replaced.
    if (saved_viewer != w->viewer)
        drop_saved_viewer();
    // A picture without a viewer, or with one of another kind, gives null here, and
    // attach_video_to_original later builds a new one.
    saved_viewer = dynamic_cast<RemoteViewer*>(w->viewer);
    if (saved_viewer) {
        saved_viewer->attach_video(nullptr);
        saved_viewer->show(0);
    }
}

// Gives a picture shown here back to its own window, reusing the hidden viewer if there is one.
// The member is cleared first, because a viewer in use must not be deleted by drop_saved_viewer.
void Previewer::attach_video_to_original(VideoWin* w)
{
    if (!w || w->viewer != this)
        return;
    RemoteViewer* rv = saved_viewer;
    saved_viewer = nullptr;
    if (rv) {
        rv->attach_video(w);
    } else {
        rv = new RemoteViewer(video, w);
        rv->enable(w);
    }
    rv->zoom_to_default();
    rv->show(1);
}

// Empties the main canvas of a remote picture; the user's own stays. The back pointer is cleared
// only while it names this viewer.
void Previewer::reset_video()
{
    if (video_win && video_win != video->my_video) {
        clear_picture(video_win);
        if (video_win->viewer == this)
            video_win->viewer = nullptr;
        video_win = nullptr;
    }
    drop_saved_viewer();
}

VideoWin* Previewer::remote_in_main()
{
    // The window object now in the main canvas is the one to give back;
    // the list's first receiver may since have become another one.
    if (video_win && video_win != video->my_video)
        return video_win;
    return video->video_list ? video->video_list->first_video() : nullptr;
}

// Switches the main canvas between the own picture and the first remote one. With the inset on the
// main picture stays and just the inset is shown or hidden.
void Previewer::set_preview(short on)
{
    if (!window)
        return;
    previewWin_c* pw = win();
    VideoWinList* list = video->video_list;
    if (video->pip) {
        set_mapped(pw->pipCanvas, on);
    } else if (on) {
        // The remote picture is looked up and given back before attach_video replaces video_win,
        // which is where remote_in_main finds it.
        VideoWin* first = remote_in_main();
        attach_video_to_original(first);
        attach_video(video->my_video);
        if (first && first->viewer && first->viewer != this)
            first->viewer->zoom_to_default();
        XtUnmanageChild(pw->snapButton);
    } else {
        // Order matters: the old picture is cleared while video_win still names it, then the
        // remote one is detached from its viewer, and last it is attached here.
        VideoWin* first = list ? list->first_video() : nullptr;
        clear_picture(video_win);
        detach_video_from_original(first);
        attach_video(first);
        XtManageChild(pw->snapButton);
    }
    zoom_to_default();
}

void Previewer::set_pip(short on)
{
    if (!window)
        return;
    previewWin_c* pw = win();
    VideoWinList* list = video->video_list;
    if (on) {
        // The stored offsets are applied once, on top of the place the inset got when it was
        // built. Later switches keep wherever the user dragged it.
        if (!pip_placed) {
            pip_placed = true;
            int x = 0, y = 0;
            get_pip_location_prop(&x, &y);
            move_pip(x, y);
        }
        VideoWin* first = list ? list->first_video() : nullptr;
        // With no remote picture to draw over it, the old one would stay visible in the main
        // canvas.
        if (!first)
            clear_picture(video_win);
        detach_video_from_original(first);
        attach_pip_video(video->my_video);
        attach_video(first);
        set_mapped(pw->pipCanvas, true);
        XtManageChild(pw->snapButton);
    } else {
        // Same order as in set_preview: the remote picture goes back while video_win still names
        // it, and then the user's own moves from the inset to the main canvas.
        attach_video_to_original(remote_in_main());
        attach_video(video->my_video);
        attach_pip_video(nullptr);
        set_mapped(pw->pipCanvas, false);
        XtUnmanageChild(pw->snapButton);
    }
    zoom_to_default();
    // With previewing off no fresh own picture can be counted on, so the canvas is cleared and
    // shows no stale one.
    if (!video->previewing && video_win)
        clear_picture(video_win);
}

// --- Zoom and geometry ------------------------------------------------

void Previewer::zoom(int z)
{
    // The inset is kept one zoom level below the main picture: at z = 3 it gets 2. get_zoom adds
    // the 1 back when it has just the inset to go by.
    if (pip_video)
        pip_video->zoom(z - 1);
    if (video_win)
        video_win->zoom(z);
    fit_canvas();
    update_controls();
}

void Previewer::zoom_in()
{
    zoom_step(pane_zoom_in, pip_video, pane_zoom_in);
}

void Previewer::zoom_out()
{
    zoom_step(pane_zoom_out, pip_video, pane_zoom_out);
}

void Previewer::zoom_to_default()
{
    // The inset gets a default of its own, apart from the main picture's.
    zoom_step(pane_zoom_to_default, pip_video, pane_zoom_to_QX_default);
}

int Previewer::get_zoom()
{
    if (video_win && video_win->decoder)
        return video_win->decoder->get_zoom();
    if (pip_video && pip_video->decoder)
        return pip_video->decoder->get_zoom() + 1;
    // The answer while neither picture has a decoder yet.
    return 2;
}

NACHOS_SIZE Previewer::get_zoom_prop()
{
    return read_zoom_prop(kPreviewZoomKey);
}

void Previewer::set_zoom_prop(NACHOS_SIZE s)
{
    write_zoom_prop(kPreviewZoomKey, s);
}

// Sizes both canvases after the pictures' display sizes. The main width and height must be settled
// before the inset is placed, because move_pip measures against them.
void Previewer::fit_canvas()
{
    Widget pip = window ? win()->pipCanvas : nullptr;
    if (pip_video) {
        pip_width = pip_video->display_width;
        pip_height = pip_video->display_height;
        resize_canvas(pip, pip_width, pip_height);
    }
    if (video_win) {
        width = video_win->display_width;
        height = video_win->display_height;
    } else if (pip_video) {
        // With no main picture the canvas takes twice the inset's size: an inset of 160 x 120
        // gives 320 x 240.
        width = 2 * pip_width;
        height = 2 * pip_height;
    }
    if (pip_video) {
        // Pulls an inset that sticks out on the right or bottom back to the edge. At pip_x 200 and
        // width 160 in a 320 wide canvas dx is 320 - 200 - 160 = -40, which puts it at 160.
        int dx = pip_x + pip_width > width ? width - pip_x - pip_width : 0;
        int dy = pip_y + pip_height > height ? height - pip_y - pip_height : 0;
        if (dx || dy)
            move_pip(dx, dy);
    }
    if (window)
        resize_canvas(win()->previewCanvas, width, height);
    update_name_label();
}

// Names the remote sender in the lower left corner of the main canvas. The user's own picture or
// an empty canvas gets no label.
void Previewer::update_name_label()
{
    if (!name_label)
        return;
    bool remote = video_win && video_win != video->my_video;
    if (!remote) {
        XtUnmanageChild(name_label);
        return;
    }
    XmString text = XmStringCreateLocalized(const_cast<char*>(video_win->get_username()));
    XtVaSetValues(name_label, XmNlabelString, text, nullptr);
    XmStringFree(text);
    Dimension lh = 0;
    // Read after the new text is set, as the text may change the label's height and the label is
    // placed by its lower edge.
    XtVaGetValues(name_label, XmNheight, &lh, nullptr);
    // The canvas must not follow its child.
    Widget canvas = win()->previewCanvas;
    // The old policy is put back at the end and not a fixed one, since a drag of the inset may
    // have it at none already.
    unsigned char policy = XmRESIZE_NONE;
    XtVaGetValues(canvas, XmNresizePolicy, &policy, nullptr);
    XtVaSetValues(canvas, XmNresizePolicy, XmRESIZE_NONE, nullptr);
    // In a canvas 240 high a label of 20 goes to y = 216; one too tall for the canvas is held at
    // 0.
    XtVaSetValues(name_label, XmNx, static_cast<Position>(4), XmNy,
                  static_cast<Position>(std::max(0, height - lh - 4)), nullptr);
    XtManageChild(name_label);
    XtVaSetValues(canvas, XmNresizePolicy, policy, nullptr);
}

// Moves the inset by an offset, not to a place. The fields are updated even before the window
// exists; the widget follows only once it does.
void Previewer::move_pip(int dx, int dy)
{
    // At most half of the inset may leave the canvas on any side.
    auto clamp = [](int v, int size, int room) {
        return std::min(std::max(v, -(size / 2)), room - size / 2);
    };
    // With an inset 160 wide in a 320 wide canvas x runs from -80 to 240.
    pip_x = static_cast<int16_t>(clamp(pip_x + dx, pip_width, width));
    pip_y = static_cast<int16_t>(clamp(pip_y + dy, pip_height, height));
    // The part past the right or bottom edge is cut off the widget's size: at x = 240 the widget
    // is 80 wide. pip_width itself keeps the full size, so moving back restores it.
    int visible_w = pip_width - std::max(0, pip_x + pip_width - width);
    int visible_h = pip_height - std::max(0, pip_y + pip_height - height);
    if (!window)
        return;
    // At least 1 in both directions, as X does not allow a window of zero width or height.
    XtVaSetValues(win()->pipCanvas, XmNx, static_cast<Position>(pip_x), XmNy,
                  static_cast<Position>(pip_y), XmNwidth,
                  static_cast<Dimension>(std::max(1, visible_w)), XmNheight,
                  static_cast<Dimension>(std::max(1, visible_h)), nullptr);
}

// Reads "+x+y". For "+12+34" the first plus is skipped, atoi stops at the second one, and the
// result is 12 and 34. Text without a second plus gives 0, 0.
void Previewer::get_pip_location_prop(int* x, int* y)
{
    *x = *y = 0;
    const char* text =
        video->properties ? video->properties->getString(kPipLocationKey, "+0+0") : "+0+0";
    if (!text)
        return;
    if (*text == '+')
        ++text;
    const char* plus = std::strchr(text, '+');
    if (!plus)
        return;
    *x = std::atoi(text);
    *y = std::atoi(plus + 1);
}

void Previewer::set_pip_location_prop()
{
    if (!video->properties)
        return;
    char text[32];
    // A negative offset keeps its plus in front, as in "+-5+10", which get_pip_location_prop reads
    // back as -5 and 10.
    std::snprintf(text, sizeof text, "+%d+%d", pip_x, pip_y);
    video->properties->setString(kPipLocationKey, text);
}

// --- Buttons, toggles and title ---------------------------------------

void Previewer::update_controls()
{
    if (!window)
        return;
    previewWin_c* pw = win();
    bool any = video_win || pip_video;
    // Both pictures zoom together, so a button is active only if no picture present is at its
    // limit; an absent one does not count. With no picture at all both buttons are greyed.
    bool out_ok =
        any && (!video_win || video_win->zoom_out_ok()) && (!pip_video || pip_video->zoom_out_ok());
    bool in_ok =
        any && (!video_win || video_win->zoom_in_ok()) && (!pip_video || pip_video->zoom_in_ok());
    XtSetSensitive(pw->zoomOutButton, out_ok ? True : False);
    XtSetSensitive(pw->zoomInButton, in_ok ? True : False);

    // True for widths such as 160 or 192, index 1 in their tables. A width in neither table counts
    // as 320 x 240 and so as not small.
    bool small = nachos_size_from_width(width) <= NACHOS_160X120;
    set_managed(pw->zoomOutButton, !small);
    bool hq = video->my_video && !video->my_video->placeholder &&
              (!in_conference(video) || !one_way(video) || presenter(video));
    set_managed(pw->hqSnapButton, hq);
    // The row keeps its order: the snapshot button sits after the
    // high-quality one when that is there, else after zoom-in.
    bool remote = video_win && video_win != video->my_video;
    // In a small window the two snapshot buttons are not shown together; the high-quality one
    // wins.
    set_managed(pw->snapButton, remote && !(hq && small));
}

void Previewer::update_mute()
{
    if (!window)
        return;
    previewWin_c* pw = win();
    // The last argument False sets the look without running the callbacks, which would call
    // enable_video or send an audio message for a change that comes from the program itself.
    XmToggleButtonSetState(pw->videoToggle, !video->previewing && !video->sending_video, False);
    XtSetSensitive(pw->videoToggle, video->can_send ? True : False);
    // Someone who just watches a one-way conference has the audio toggle set and greyed, so it
    // cannot be switched on from here.
    bool audience = in_conference(video) && one_way(video) && !presenter(video);
    XmToggleButtonSetState(pw->audioToggle, audience, False);
    XtSetSensitive(pw->audioToggle, audience ? False : True);
}

short Previewer::is_muted()
{
    return window && XmToggleButtonGetState(win()->videoToggle) ? 1 : 0;
}

// The toggle shows mute, so it gets the opposite of on. Its callback is not run, so the audio is
// switched by the direct call and no audio message is sent.
void Previewer::set_audio(short on)
{
    if (window)
        XmToggleButtonSetState(win()->audioToggle, !on, False);
    video->enable_audio(on);
}

void Previewer::set_mirror(short on)
{
    // With an inset the mirroring goes to the inset alone, otherwise to the main picture.
    VideoWin* w = pip_video ? pip_video : video_win;
    if (w && w->decoder)
        w->decoder->set_mirror(on ? 1 : 0);
}

void Previewer::show(short on)
{
    if (window)
        win()->xd_iconify(on ? 0 : 1);
}

// The base class and the snapshot window are updated even before the main window exists; the rest
// needs its widgets.
void Previewer::update_title()
{
    Viewer::update_title();
    if (hq_snap && hq_snap->window)
        hq_snap->update_title();
    if (!window)
        return;
    char host[257] = "";
    if (gethostname(host, sizeof host - 1) < 0)
        host[0] = '\0';
    // gethostname may cut a long name without ending it, so the last byte is set here.
    host[sizeof host - 1] = '\0';
    std::string shown = DisplayString(XtDisplay(win()->widget()));
    // Keeps what stands before the colon: ":0" gives an empty name and counts as local,
    // "hosta:0.0" gives "hosta" and is compared with this machine's name. For a remote display the
    // title adds the host the program runs on.
    shown = shown.substr(0, shown.find(':'));
    bool local = shown.empty() || shown == host;

    // Always the user's own: whom the canvas shows, its label says.
    const char* name = video->my_video ? video->my_video->get_username() : "";
    update_name_label();
    if (video_win && video_win->placeholder)
        video_win->redraw();
    char title[1024];
    if (local && *name)
        std::snprintf(title, sizeof title, "%s %s: %s", AppVideoName, AppVideoVersion, name);
    else if (local)
        std::snprintf(title, sizeof title, "%s %s", AppVideoName, AppVideoVersion);
    else if (*name)
        std::snprintf(title, sizeof title, "%s %s [%s]: %s", AppVideoName, AppVideoVersion, host,
                      name);
    else
        std::snprintf(title, sizeof title, "%s %s [%s]", AppVideoName, AppVideoVersion, host);
    XtVaSetValues(win()->widget(), XmNtitle, title, nullptr);
}

void Previewer::update_image()
{
    Viewer::update_image();
    if (hq_snap && hq_snap->window)
        hq_snap->update_image();
}

// The client data is the previewer, while exit_callback is handed the Video. It is read out first,
// so that nothing after the two calls begin depends on this window still being there.
void Previewer::exit_cb(Widget w, XtPointer client, XtPointer call)
{
    Video* video = static_cast<Previewer*>(client)->video;
    Video::exit_callback(w, video, call);
    Video::quit(video, 0);
}
