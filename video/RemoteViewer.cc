#include "video/RemoteViewer.h"

#include "snapshot/HqROSnap.h"
#include "snapshot/RemoteSnap.h"
#include "snapshot/Snap.h"

#include <Xm/Xm.h>

#include <cstdio>

#include "app/StatusWin.h"
#include "decode/DecodeCellB.h"
#include "decode/XWindow.h"
#include "desktop/Pictures.h"
#include "desktop/WMHints.h"
#include "desktop/XGlyph.h"
#include "ui/remoteWin_c.h"
#include "video/Previewer.h"
#include "video/VideoWin.h"
#include "video/VideoWinList.h"

namespace {

const char* const kRemoteZoomKey = "LumenoVideo.RemoteZoomSize";
const int kRemoteHelpTopic = 4150;

void help_cb(Widget, XtPointer client, XtPointer)
{
    static_cast<RemoteViewer*>(client)->show_help();
}

void expose_cb(Widget, XtPointer client, XtPointer)
{
    RemoteViewer* self = static_cast<RemoteViewer*>(client);
    if (self->enabled && self->video_win)
        self->video_win->redraw();
}

}  // namespace

RemoteViewer::RemoteViewer(Video* v, VideoWin* w) : Viewer(v)
{
    video_win = w;
    if (w)
        w->viewer = this;
}

remoteWin_c* RemoteViewer::win()
{
    return static_cast<remoteWin_c*>(window);
}

void RemoteViewer::initialize()
{
    initialize(video->previewer ? video->previewer->window : nullptr);
}

void RemoteViewer::initialize(xd_XtWidget_c* parent)
{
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

void RemoteViewer::enable(VideoWin* w)
{
    if (!window)
        initialize();
    if (!window || (!w && !video_win))
        return;
    if (w) {
        video_win = w;
        w->viewer = this;
        set_snap_subject(w);
    }
    window->xd_show();
    remoteWin_c* rw = win();
    XtRealizeWidget(rw->widget());
    video_win->initialize(XtDisplay(rw->remoteCanvas), XtWindow(rw->widget()),
                          XtWindow(rw->remoteCanvas), width, height,
                          static_cast<DECODE_ZOOM>(zoom_for_size(width, get_zoom_prop())));
    fit_canvas();
    update_controls();

    // Beside the most recently placed other viewer, else beside the main window.
    Viewer* neighbour = nullptr;
    if (video->video_list) {
        for (DListNode* n = video->video_list->tail; n && !neighbour; n = n->prev) {
            Viewer* v = static_cast<VideoWin*>(n)->viewer;
            if (v && v != this)
                neighbour = v;
        }
    }
    position(video->previewer, neighbour);
    if (status_win)
        status_win->hide();
    video_win->media_changed();
    update_title();
    enabled = 1;
}

void RemoteViewer::attach_video(VideoWin* w)
{
    video_win = w;
    if (!w)
        return;
    w->viewer = this;
    set_snap_subject(w);
    w->media_changed();
    if (window)
        w->set_xid(XtWindow(win()->widget()), XtWindow(win()->remoteCanvas));
}

void RemoteViewer::show(short on)
{
    if (on) {
        if (!enabled)
            enable(nullptr);
        if (window)
            window->xd_show();
    } else if (enabled && window) {
        window->xd_hide();
    }
}

void RemoteViewer::zoom(int z)
{
    if (video_win)
        video_win->zoom(z);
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
    std::snprintf(title, sizeof title, "%s: %s", AppVideoName, get_username());
    XtVaSetValues(window->widget(), XmNtitle, title, nullptr);
}

int RemoteViewer::get_zoom()
{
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
