/*
 * Keeps one uncompressed picture from the local camera and offers it in a dialog for viewing,
 * mirroring and sending. snap_image grabs the picture, take_frame copies it into a malloc buffer,
 * and display_image brings that buffer to the orientation of the toggles and draws it. send_image
 * cuts the same buffer into packets and serves X events between them, so other methods can run in
 * the middle of a send. While the sending pointer is set, they neither replace nor mirror the
 * buffer. The dialog must be built with a parent before a picture can be taken.
 */
#include "snapshot/HqSnap.h"

#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <cstdlib>
#include <cstring>

#include "app/MediaGuard.h"
#include "app/Video.h"
#include "conf/ConfClient.h"
#include "conf/ConfUser.h"
#include "decode/DecodeCellB.h"
#include "decode/XWindow.h"
#include "desktop/HelpTopics.h"
#include "desktop/Pictures.h"
#include "desktop/XGlyph.h"
#include "image/DigitalImage.h"
#include "snapshot/HqPacket.h"
#include "snapshot/TransferPause.h"
#include "ui/hqSnapWin_c.h"
#include "video/Nachos.h"
#include "video/NachosSizes.h"
#include "video/Previewer.h"
#include "video/VideoWin.h"

namespace {

// Events served between two records, so that a flood of input cannot
// hold the transfer up for ever.
const int kEventsPerRecord = 200;

}  // namespace

HqSnap::HqSnap(Video* v, VideoWin* w) : Snap(v, w) {}

HqSnap::~HqSnap()
{
    // The flag is a local variable of a send_image still running further up the call chain.
    // Clearing it stops that loop before it touches this object again.
    if (sending)
        *sending = false;
    std::free(frame);
}

hqSnapWin_c* HqSnap::win()
{
    return static_cast<hqSnapWin_c*>(window);
}

void HqSnap::initialize() {}

void HqSnap::initialize(xd_XtWidget_c* parent)
{
    // A second call is ignored, as is a parent with no widget yet.
    if (window || !parent || !parent->widget())
        return;
    hqSnapWin_c* w = new hqSnapWin_c;
    w->create(parent->widget());
    window = w;
    add_common_callbacks(w->closeButton, w->saveButton, w->hqPrintButton);
    XtAddCallback(w->hqSendButton, XmNactivateCallback, snap_send_callback, this);
    // Motif calls a value-changed callback when a toggle goes off as well as on, so this one
    // covers both directions.
    XtAddCallback(w->hqMirrorOn, XmNvalueChangedCallback, mirror_on_callback, this);
    XmSetGlyphs(w->hqMirrorOn, VmirrorOn_xpm, true);
    XmSetGlyphs(w->hqMirrorOff, VmirrorOff_xpm, true);
    XtAddCallback(w->helpButton, XmNactivateCallback, help_callback, this);
}

void HqSnap::update_title()
{
    set_title("%s: High quality snap of %s");
}

void HqSnap::release_frame()
{
    // mirrored describes the buffer, so the two are reset together.
    std::free(frame);
    frame = nullptr;
    mirrored = 0;
}

void HqSnap::clear_image()
{
    // During a send the packets point into frame, so the request is dropped, not postponed.
    if (!is_sending())
        release_frame();
}

int HqSnap::take_frame(const unsigned char* yuv, int w, int h, bool preview_mirrored)
{
    // Returns here with nothing changed; a failure further down leaves no frame.
    if (is_sending() || !win())
        return -1;
    release_frame();
    if (!yuv || !prepare_image_window(win()->hqSnapCanvas, w, h))
        return -1;
    update_title();
    // Three bytes per pixel, multiplied as size_t: 640 x 480 gives 921600 bytes.
    size_t n = static_cast<size_t>(w) * h * 3;
    frame = static_cast<unsigned char*>(std::malloc(n));
    if (!frame)
        return -1;
    std::memcpy(frame, yuv, n);
    // The copy starts unmirrored whatever the preview shows. The toggles record the wish and
    // display_image does the flip; False as the last argument keeps mirror_on_callback from
    // running as well.
    mirrored = 0;
    XmToggleButtonSetState(win()->hqMirrorOn, preview_mirrored ? True : False, False);
    XmToggleButtonSetState(win()->hqMirrorOff, preview_mirrored ? False : True, False);
    display_image();
    return 0;
}

void HqSnap::snap_image()
{
    Nachos* nachos = video ? video->nachos : nullptr;
    if (!nachos || !video->can_send || is_sending() || !win())
        return;
    video->message(APP_STATUS, "Taking a high quality snap of you...", 0);
    video->send_message(CTL_HQ_SNAP_START);
    // Dropped before the grab, so that a failed grab cannot leave an earlier picture to be saved
    // or sent as the new one.
    release_frame();
    int w = Nachos_sizes[NACHOS_640X480][0];
    int h = Nachos_sizes[NACHOS_640X480][1];
    bool mirror =
        video->my_video && video->my_video->decoder && video->my_video->decoder->get_mirror();
    int grabbed = nachos->grab_raw_frame(w, h);
    // take_frame copies the pixels, which is why raw_data can be dropped below.
    int shown = grabbed == 0 ? take_frame(nachos->raw_data, w, h, mirror) : -1;
    if (nachos->raw_image)
        imv_import(nachos->raw_image, 0);
    nachos->raw_data = nullptr;
    if (shown == 0) {
        video->message(APP_STATUS, "Taking a high quality snap of you... Done", 10);
    } else {
        if (image_window)
            image_window->clear();
        video->message(APP_ERROR, "Could not take a high quality snap", 10);
    }
    // The others were told a snap is being taken: tell them it is over.
    video->send_message(CTL_HQ_SNAP_DONE);
}

void HqSnap::draw_frame()
{
    if (!frame || !image_window)
        return;
    image_window->fill_image_data(frame, width, height, 0);
    image_window->blast_image();
}

void HqSnap::display_image()
{
    if (!frame || is_sending() || !win())
        return;
    bool want = XmToggleButtonGetState(win()->hqMirrorOn);
    // Flips only when the buffer and the toggle disagree: toggle on with mirrored 0 flips once and
    // sets 1, and the next call finds them equal. If no flipped copy can be had, frame and flag
    // stay as they were, still matching each other.
    if (want != (mirrored != 0)) {
        unsigned char* m = mirror_image_data24(frame, width, height);
        if (m) {
            std::free(frame);
            frame = m;
            mirrored = want ? 1 : 0;
        }
    }
    draw_frame();
}

void HqSnap::update_image()
{
    if (!image_window)
        return;
    image_window->install_colormap();
    display_image();
}

DigitalImage* HqSnap::still_image()
{
    if (!frame)
        return nullptr;
    // No pointer to the new image is kept here, so it belongs to the caller.
    DigitalImage* image = new DigitalImage;
    if (image->copyYUV(frame, XWindow::get_gamma(), width, height) != DIOk) {
        delete image;
        return nullptr;
    }
    return image;
}

bool HqSnap::in_conference(Video* video)
{
    ConfUser* me = video && video->conf_client ? video->conf_client->get_me() : nullptr;
    return me && me->u_status == U_CONFER;
}

void HqSnap::send_image()
{
    if (!video || !video->can_send || !frame || is_sending() || !in_conference(video))
        return;
    // What the loop touches once this object may be gone.
    Video* v = video;
    // Lives on this stack frame, not in the object, so it can still be read after the destructor
    // has cleared it.
    bool alive = true;
    sending = &alive;
    {
        TransferPause pause(v);
        v->send_message(CTL_HQ_SEND_START);
        v->message(APP_STATUS, "Sending snap to all participants...", 0);
        if (v->previewer)
            v->previewer->set_video_toggle_sensitive(false);
        set_busy(1);
        HqPacket p;
        uint32_t count = HqPacket::packets_for(uint64_t(width) * height * 3);
        XtAppContext app = v->app_context;
        for (uint32_t i = 0; i < count; ++i) {
            p.point_at(frame, width, height, i);
            if (v->media)
                v->media->send_still(&p);
            else
                v->conf_client->send_dat(1, reinterpret_cast<xdrproc_t>(HqPacket::xdr_convert), &p);
            // The handlers run below may free frame, so the packet must not go on pointing into
            // it.
            p.data = nullptr;
            // The windows stay responsive; what they do may end the
            // conference or this object.
            for (int n = 0; app && n < kEventsPerRecord && XtAppPending(app); ++n)
                XtAppProcessEvent(app, XtIMAll);
            // Both can change only while events are served, so they are tested after each round.
            // The test uses v, as the member video may no longer exist.
            if (!alive || !in_conference(v))
                break;
        }
        // Members may be touched only if the object survived. sending has to be reset before alive
        // goes out of scope, or it would point at a dead variable and block every later snap.
        if (alive) {
            set_busy(0);
            sending = nullptr;
        }
    }
    // Sent only while still in the conference: it clears the others'
    // status lines however the transfer ended.
    v->send_message(CTL_HQ_SEND_DONE);
    v->message(APP_STATUS, "Sending snap to all participants... Done", 10);
    if (v->previewer)
        v->previewer->set_video_toggle_sensitive(true);
}

void HqSnap::snap_send_callback(Widget, XtPointer client, XtPointer)
{
    static_cast<HqSnap*>(client)->send_image();
}

void HqSnap::mirror_on_callback(Widget, XtPointer client, XtPointer)
{
    HqSnap* s = static_cast<HqSnap*>(client);
    s->set_busy(1);
    s->display_image();
    s->set_busy(0);
}

void HqSnap::help_callback(Widget, XtPointer client, XtPointer)
{
    if (Video* v = static_cast<HqSnap*>(client)->video)
        v->show_help(HELP_HQ_SNAPSHOT);
}
