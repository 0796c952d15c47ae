#ifndef SNAPSHOT_HQSNAP_H
#define SNAPSHOT_HQSNAP_H

#include <X11/Intrinsic.h>

#include <cstdint>

#include "snapshot/Snap.h"

class hqSnapWin_c;

// A full-size uncompressed frame of the local camera, shown in the chosen
// orientation, saved, printed or sent to every participant. The stored
// frame is always in the orientation shown. While it is being sent,
// whatever would free or replace it is refused.
class HqSnap : public Snap {
public:
    HqSnap(Video* video, VideoWin* win);
    ~HqSnap() override;

    void initialize() override;
    void initialize(xd_XtWidget_c* parent) override;
    void update_title() override;
    void clear_image() override;
    void snap_image() override;
    void update_image() override;
    DigitalImage* still_image() override;
    virtual void send_image();
    virtual void display_image();

    // Shows a copy of a w x h Y, U, V frame as the still (the dialog is
    // built before); the toggles follow the preview's mirror setting.
    // 0, or -1 with no frame kept.
    int take_frame(const unsigned char* yuv, int w, int h, bool preview_mirrored);
    bool is_sending() const { return sending != nullptr; }

    static void snap_send_callback(Widget w, XtPointer snap, XtPointer call);
    static void mirror_on_callback(Widget w, XtPointer snap, XtPointer call);
    static void help_callback(Widget w, XtPointer snap, XtPointer call);

    hqSnapWin_c* win();  // the built dialog, null before

    unsigned char* frame = nullptr;  // width x height x 3, from malloc
    int16_t mirrored = 0;

protected:
    void release_frame();
    void draw_frame();
    static bool in_conference(Video* video);

private:
    // Set while a send runs: the sender's flag, cleared if this object
    // goes meanwhile so that the sender stops without touching it.
    bool* sending = nullptr;
};

#endif
