/*
 * Holds what viewer windows have in common: the links to a window object, two snapshot windows and
 * a status line, and the shared steps of a zoom. The zoom and canvas methods do nothing here, so a
 * subclass has to override them before zoom_step has a visible effect. Title, image and subject
 * changes are passed on to whichever snapshots exist.
 */
#include "video/Viewer.h"

#include <Xm/Xm.h>

#include <cstdio>

#include "app/Properties.h"
#include "app/StatusWin.h"
#include "app/Video.h"
#include "snapshot/HqROSnap.h"
#include "snapshot/RemoteSnap.h"
#include "video/Previewer.h"
#include "video/VideoWin.h"

Viewer::Viewer(Video* v) : Dialog(v) {}

namespace {

// A still the user has open outlives the viewer: the application keeps
// it until it is closed.
void keep_or_delete(Video* video, Snap* s)
{
    // The still drops its link to the window object before it is handed over, because from then on
    // it can live longer than this viewer.
    if (s && video && s->worth_keeping()) {
        s->forget(s->video_win);
        video->keep_still(s);
    } else {
        delete s;
    }
}

}  // namespace

Viewer::~Viewer()
{
    keep_or_delete(video, remote_snap);
    remote_snap = nullptr;
    keep_or_delete(video, hq_ro_snap);
    hq_ro_snap = nullptr;
    // The back pointer is cleared only while it still names this viewer; a window object that has
    // moved to another viewer keeps its new link.
    if (video_win && video_win->viewer == this)
        video_win->viewer = nullptr;
    video_win = nullptr;
    delete status_win;
    status_win = nullptr;
}

void Viewer::enable(VideoWin*) {}
void Viewer::attach_video(VideoWin*) {}
void Viewer::zoom(int) {}
void Viewer::zoom_in() {}
void Viewer::zoom_out() {}
void Viewer::zoom_to_default() {}
void Viewer::fit_canvas() {}
void Viewer::update_controls() {}

void Viewer::update_title()
{
    if (remote_snap && remote_snap->window)
        remote_snap->update_title();
    if (hq_ro_snap && hq_ro_snap->window)
        hq_ro_snap->update_title();
}

void Viewer::update_image()
{
    if (remote_snap && remote_snap->window)
        remote_snap->update_image();
    if (hq_ro_snap && hq_ro_snap->window)
        hq_ro_snap->update_image();
}

void Viewer::receive_image(unsigned char* frame, int w, int h)
{
    // The still's window takes the frame.
    if (!hq_ro_snap)
        hq_ro_snap = new HqROSnap(video, video_win);
    // The snapshot is made for the window object current at the first frame; set_snap_subject
    // moves it to another one later.
    hq_ro_snap->receive_image(frame, w, h);
}

void Viewer::set_snap_subject(VideoWin* w)
{
    if (remote_snap)
        remote_snap->video_win = w;
    if (hq_ro_snap)
        hq_ro_snap->video_win = w;
}

void Viewer::forget_snap_subject(VideoWin* w)
{
    if (remote_snap)
        remote_snap->forget(w);
    if (hq_ro_snap)
        hq_ro_snap->forget(w);
}

void Viewer::forget(VideoWin* w)
{
    // The snapshots are told even when video_win is not w, since they hold pointers of their own.
    forget_snap_subject(w);
    if (video_win == w)
        video_win = nullptr;
}

void Viewer::show_message(const char* text, int seconds)
{
    // A diagnostic echo of every window's status line, so that a session
    // can be followed from a terminal.
    if (video && video->echo_status)
        std::fprintf(stderr, "%s: status: %s\n", AppVideoName, text ? text : "");
    if (status_win)
        status_win->show(text, seconds);
}

const char* Viewer::get_username()
{
    return video_win ? video_win->get_username() : "";
}

int Viewer::get_zoom()
{
    return 2;
}

NACHOS_SIZE Viewer::get_zoom_prop()
{
    return NACHOS_320X240;
}

void Viewer::set_zoom_prop(NACHOS_SIZE) {}

void viewer_zoom_in_callback(Widget, XtPointer viewer, XtPointer)
{
    // The cast from XtPointer is unchecked, so the callback's client data must be registered as a
    // Viewer*.
    static_cast<Viewer*>(viewer)->zoom_in();
}

void viewer_zoom_out_callback(Widget, XtPointer viewer, XtPointer)
{
    static_cast<Viewer*>(viewer)->zoom_out();
}

void resize_canvas(Widget canvas, int w, int h)
{
    if (!canvas || w < 1 || h < 1)
        return;
    // Dimension is unsigned, so a width of -1 would turn into a huge one; the test above stops
    // that.
    XtVaSetValues(canvas, XmNwidth, static_cast<Dimension>(w), XmNheight, static_cast<Dimension>(h),
                  nullptr);
}

int zoom_for_size(int width, NACHOS_SIZE size)
{
    // When width already belongs to the stored size the difference is 0 and the result is 2, the
    // value of the base get_zoom; a size one enum value higher gives 3.
    return static_cast<int>(size) - static_cast<int>(nachos_size_from_width(width)) + 2;
}

void Viewer::zoom_step(PaneStep main, VideoWin* inset, PaneStep inset_step)
{
    // Both panes step before fit_canvas, so that the canvases are fitted to the new sizes. The
    // setting is written last because it is derived from width, which must be up to date by then.
    if (inset && inset_step)
        inset_step(inset);
    if (video_win)
        main(video_win);
    fit_canvas();
    update_controls();
    set_zoom_prop(nachos_size_from_width(width));
}

NACHOS_SIZE Viewer::read_zoom_prop(const char* key)
{
    if (!video->properties)
        return NACHOS_320X240;
    return static_cast<NACHOS_SIZE>(video->properties->getEnum(key, ZoomSizeProps, NACHOS_320X240));
}

void Viewer::write_zoom_prop(const char* key, NACHOS_SIZE s)
{
    if (video->properties)
        video->properties->setEnum(key, ZoomSizeProps, s);
}

void pane_zoom_in(VideoPane* p)
{
    p->zoom_in();
}

void pane_zoom_out(VideoPane* p)
{
    p->zoom_out();
}

void pane_zoom_to_default(VideoPane* p)
{
    p->zoom_to_default();
}

void pane_zoom_to_QX_default(VideoPane* p)
{
    p->zoom_to_QX_default();
}
