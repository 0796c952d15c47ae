/*
 * Shows a still that arrived from another participant in the snapshot dialog, with the send and
 * mirror controls taken out. receive_image takes a finished frame, builds the window if there is
 * none, then draws and titles it.
 */
#include "snapshot/HqROSnap.h"

#include <Xm/Xm.h>

#include <cstdlib>

#include "decode/XWindow.h"
#include "ui/hqSnapWin_c.h"
#include "video/VideoWin.h"
#include "video/Viewer.h"

HqROSnap::HqROSnap(Video* v, VideoWin* w) : HqSnap(v, w) {}

void HqROSnap::initialize(xd_XtWidget_c* parent)
{
    if (window)
        return;
    HqSnap::initialize(parent);
    if (!win())
        return;
    show(1);
    // A received still is shown as it came and goes no further.
    XtUnmanageChild(win()->hqSendButton);
    XtUnmanageChild(win()->hqMirrorOn);
    XtUnmanageChild(win()->hqMirrorOff);
}

void HqROSnap::update_title()
{
    set_title("%s: High quality snap from %s");
}

void HqROSnap::display_image()
{
    draw_frame();
}

void HqROSnap::update_image()
{
    if (!image_window)
        return;
    image_window->install_colormap();
    display_image();
}

void HqROSnap::receive_image(unsigned char* f, int w, int h)
{
    if (!f)
        return;
    // Read before the dialog is built and shown below, so that one already on screen keeps its
    // place.
    bool was_shown = is_shown();
    if (!window)
        initialize(dialog_parent());
    release_frame();
    show(1);
    if (!win() || !prepare_image_window(win()->hqSnapCanvas, w, h)) {
        // Ownership came with the call, and frame has not taken f yet.
        std::free(f);
        return;
    }
    frame = f;
    display_image();
    update_title();
    if (!was_shown)
        place_beside_picture();
}
