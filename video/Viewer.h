#ifndef VIDEO_VIEWER_H
#define VIDEO_VIEWER_H

#include <X11/Intrinsic.h>

#include "app/Video.h"
#include "ui/Dialog.h"
#include "video/NachosSizes.h"

class HqROSnap;
class VideoPane;
class RemoteSnap;
class StatusWin;
class VideoWin;

// A window with a canvas that one participant's window object draws into:
// the main window or a remote viewer.
class Viewer : public Dialog {
public:
    explicit Viewer(Video* video);
    ~Viewer() override;

    virtual void enable(VideoWin* w);
    virtual void attach_video(VideoWin* w);
    virtual void zoom(int z);
    virtual void zoom_in();
    virtual void zoom_out();
    virtual void zoom_to_default();
    virtual void fit_canvas();
    virtual void update_controls();
    virtual void update_image();
    virtual void receive_image(unsigned char* frame, int w, int h);
    virtual void show_message(const char* text, int seconds);
    virtual const char* get_username();
    virtual int get_zoom();
    virtual NACHOS_SIZE get_zoom_prop();
    virtual void set_zoom_prop(NACHOS_SIZE s);
    void update_title() override;
    // The snapshot windows follow the window object shown; a window object
    // that goes is forgotten by them.
    void set_snap_subject(VideoWin* w);
    void forget_snap_subject(VideoWin* w);
    // w is going: nothing here may point at it afterwards.
    virtual void forget(VideoWin* w);

    VideoWin* video_win = nullptr;
    RemoteSnap* remote_snap = nullptr;  // owned
    HqROSnap* hq_ro_snap = nullptr;     // owned; made on first use
    StatusWin* status_win = nullptr;    // owned
    int16_t enabled = 0;
    int32_t width = 320;
    int32_t height = 240;

protected:
    // The zoom setting kept under key in the application's settings.
    NACHOS_SIZE read_zoom_prop(const char* key);
    void write_zoom_prop(const char* key, NACHOS_SIZE s);
    // One zoom step on the picture and on an inset, if there is one, then
    // canvases, buttons and the setting follow.
    void zoom_step(void (*main)(VideoPane*), VideoWin* inset, void (*inset_step)(VideoPane*));
};

// The zoom that shows a canvas width pictures at the stored size.
int zoom_for_size(int width, NACHOS_SIZE size);

// One zoom step of a pane, for the viewers' zoom buttons.
using PaneStep = void (*)(VideoPane*);
void pane_zoom_in(VideoPane* p);
void pane_zoom_out(VideoPane* p);
void pane_zoom_to_default(VideoPane* p);
void pane_zoom_to_QX_default(VideoPane* p);

void viewer_zoom_in_callback(Widget w, XtPointer viewer, XtPointer call);
void viewer_zoom_out_callback(Widget w, XtPointer viewer, XtPointer call);
void resize_canvas(Widget canvas, int w, int h);

#endif
