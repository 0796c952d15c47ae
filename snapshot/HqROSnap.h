#ifndef SNAPSHOT_HQROSNAP_H
#define SNAPSHOT_HQROSNAP_H

#include "snapshot/HqSnap.h"

// A high-quality still received from another participant: shown, saved
// and printed, never mirrored or sent on.
class HqROSnap : public HqSnap {
public:
    HqROSnap(Video* video, VideoWin* win);

    void initialize(xd_XtWidget_c* parent) override;
    void update_title() override;
    void snap_image() override {}
    void send_image() override {}
    void display_image() override;
    void update_image() override;
    // A complete frame from the sender (ownership passes; it is freed
    // when replaced). Builds the dialog under the sender's viewer first.
    virtual void receive_image(unsigned char* frame, int w, int h);
};

#endif
