#ifndef VIDEO_REMOTEVIEWER_H
#define VIDEO_REMOTEVIEWER_H

#include "video/Viewer.h"

class remoteWin_c;

// A dialog of its own for one remote participant.
class RemoteViewer : public Viewer {
public:
    RemoteViewer(Video* video, VideoWin* w);

    void initialize() override;
    void initialize(xd_XtWidget_c* parent) override;
    void show(short on) override;
    void update_title() override;
    void enable(VideoWin* w) override;
    void attach_video(VideoWin* w) override;
    void zoom(int z) override;
    void zoom_in() override;
    void zoom_out() override;
    void zoom_to_default() override;
    void fit_canvas() override;
    void update_controls() override;
    int get_zoom() override;
    NACHOS_SIZE get_zoom_prop() override;
    void set_zoom_prop(NACHOS_SIZE s) override;

    remoteWin_c* win();  // the built dialog, null before
    void show_help();
};

#endif
