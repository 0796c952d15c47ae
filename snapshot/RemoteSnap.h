#ifndef SNAPSHOT_REMOTESNAP_H
#define SNAPSHOT_REMOTESNAP_H

#include <X11/Xlib.h>

#include "snapshot/Snap.h"

class snapWin_c;

// Freezes what a participant's window shows, in the display's own pixel
// format, and tells the participant.
class RemoteSnap : public Snap {
public:
    RemoteSnap(Video* video, VideoWin* win);

    void initialize() override;
    void initialize(xd_XtWidget_c* parent) override;
    void update_title() override;
    void snap_image() override;
    void update_image() override;
    DigitalImage* still_image() override;

    // Copies a picture as it is shown into the dialog (built before) and
    // tells the participant; 0, or -1 with nothing changed when there is
    // no picture or no window to show it in.
    int take_picture(XImage* shown);
    // What the pane shows now; null before its first picture.
    static XImage* shown_picture(VideoWin* win);

    snapWin_c* win();  // the built dialog, null before
};

// Copies from's pixels into to, each row by the image's own row length
// (rows of 1- and 8-bit images are padded); -1 and nothing copied unless
// both have the same size and pixel layout.
int copy_picture(const XImage* from, XImage* to);

#endif
