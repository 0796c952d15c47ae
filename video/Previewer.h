#ifndef VIDEO_PREVIEWER_H
#define VIDEO_PREVIEWER_H

#include <X11/Intrinsic.h>

#include <cstdint>

#include "video/Viewer.h"

class ColorIcon;
class HqSnap;
class RemoteViewer;
class previewWin_c;

// The main window: the own preview, a remote participant, or both with
// the own picture as an inset; menus, zoom, snapshot and mute buttons.
class Previewer : public Viewer {
public:
    explicit Previewer(Video* video);
    ~Previewer() override;

    void enable(VideoWin* w) override;
    void attach_video(VideoWin* w) override;
    void zoom(int z) override;
    void zoom_in() override;
    void zoom_out() override;
    void zoom_to_default() override;
    void fit_canvas() override;
    void update_controls() override;
    void update_image() override;
    int get_zoom() override;
    NACHOS_SIZE get_zoom_prop() override;
    void set_zoom_prop(NACHOS_SIZE s) override;
    void show(short on) override;
    void update_title() override;
    void initialize() override {}
    void initialize(xd_XtWidget_c*) override {}

    virtual void initialize(Display* display, const char* name, int* argc, char** argv);
    virtual void attach_pip_video(VideoWin* w);
    virtual void update_mute();
    virtual void set_mirror(short on);
    virtual void set_pip(short on);
    virtual void move_pip(int dx, int dy);
    virtual void set_preview(short on);
    virtual void reset_video();
    virtual void set_audio(short on);
    virtual void attach_video_to_original(VideoWin* w);
    virtual void detach_video_from_original(VideoWin* w);
    // The canvas, the inset, the high-quality dialog and the hidden
    // viewer let go of w.
    void forget(VideoWin* w) override;
    // The mute toggle is off limits while a still goes out.
    void set_video_toggle_sensitive(bool on);

    short is_muted();
    void get_pip_location_prop(int* x, int* y);
    void set_pip_location_prop();
    Widget get_canvas();
    Widget get_rootwidget();
    previewWin_c* win();  // the built window, null before

    static void exit_cb(Widget w, XtPointer self, XtPointer call);

    ColorIcon* icon = nullptr;  // owned
    int16_t pip_x = 0, pip_y = 0;
    int16_t pip_width = 160, pip_height = 120;
    VideoWin* pip_video = nullptr;
    RemoteViewer* saved_viewer = nullptr;  // owned
    HqSnap* hq_snap = nullptr;             // owned

private:
    // Deletes saved_viewer; window objects still naming it forget it.
    void drop_saved_viewer();
    // The remote window object to give back to its own viewer.
    VideoWin* remote_in_main();
    void show_on(VideoWin* w, Widget canvas);
    // The name of the remote participant shown in the main canvas, at its
    // bottom left; hidden while the canvas shows the own picture.
    void update_name_label();

    static void video_menu_cb(Widget w, XtPointer client, XtPointer call);
    static void help_cb(Widget w, XtPointer client, XtPointer call);
    static void video_toggle_cb(Widget w, XtPointer client, XtPointer call);
    static void audio_toggle_cb(Widget w, XtPointer client, XtPointer call);
    static void desktop_cb(Widget w, XtPointer client, XtPointer call);
    static void show_everyone_cb(Widget w, XtPointer client, XtPointer call);
    // A key of the Video menu presses the button under the picture it
    // stands for, when that button may be pressed.
    static void key_item_cb(Widget w, XtPointer client, XtPointer call);
    static void expose_cb(Widget w, XtPointer client, XtPointer call);
    static void map_handler(Widget w, XtPointer client, XEvent* ev, Boolean* go_on);
    static void pip_drag_handler(Widget w, XtPointer client, XEvent* ev, Boolean* go_on);

    Widget name_label = nullptr;
    bool pip_placed = false;  // the saved inset position was applied
    int drag_x = 0, drag_y = 0;
};

#endif
