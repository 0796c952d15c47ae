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

    short is_muted();
    void get_pip_location_prop(int* x, int* y);
    void set_pip_location_prop();
    Widget get_canvas();
    Widget get_rootwidget();
    previewWin_c* win();  // the built window, null before

    ColorIcon* icon = nullptr;  // owned
    int16_t pip_x = 0, pip_y = 0;
    int16_t pip_width = 160, pip_height = 120;
    VideoWin* pip_video = nullptr;
    RemoteViewer* saved_viewer = nullptr;  // owned
    HqSnap* hq_snap = nullptr;             // owned
};

#endif
