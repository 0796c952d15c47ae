#ifndef VIDEO_REMOTEVIEWER_H
#define VIDEO_REMOTEVIEWER_H

#include "video/Viewer.h"

class remoteWin_c;

// A dialog of its own for one remote participant.
class RemoteViewer : public Viewer {
public:
    RemoteViewer(Video* video, VideoWin* w);
    ~RemoteViewer() override;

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
    // Keeps the window's place before letting go of w.
    void forget(VideoWin* w) override;

    // Beside the last placed window where that is free, else the first
    // free place from the top of the screen, so that no window covers
    // another or the main window; a participant seen before goes back
    // where the window was.
    void place();
    // Back where the participant's window was this session; false when
    // it has not been anywhere yet.
    bool go_back();
    // Remembers where the window is, for the rest of the session.
    void keep_place();
    // Every remote window in a grid beside the main window, their
    // pictures made smaller until the grid fits the screen.
    static void lay_out_everyone(Video* video);

    remoteWin_c* win();  // the built dialog, null before
    void show_help();
};

#endif
