/*
 * Ties one participant's picture to its conference user, its viewer and the application. Video
 * packets go on to the pane's decoder; still records pass through the opener and, once accepted,
 * into the reassembly. Control codes become viewer or status messages and switch the pause. The
 * pause and the captions are drawn on the X window after the image, so each redraw has to put them
 * there again. The X window object belongs to the pane as its target, and window only points at
 * it.
 */
#include "video/VideoWin.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/StatusWin.h"
#include "app/Video.h"
#include "conf/Attribute.h"
#include "conf/ConfClient.h"
#include "conf/ConfUser.h"
#include "decode/DecodeCellB.h"
#include "decode/XWindow.h"
#include "snapshot/HqPacket.h"
#include "snapshot/HqReassembly.h"
#include "snapshot/StillRecord.h"
#include "video/Previewer.h"
#include "video/RemoteViewer.h"
#include "video/Viewer.h"

namespace {

// What a control code shows at the receiver: the text around the
// sender's name and how long it stays (0: until replaced).
struct CodeText {
    APP_CTLMSG code;
    const char* format;
    // The second argument of format; null when format takes the name alone.
    const char* word;
    int seconds;
};

const CodeText kCodeTexts[] = {
    {CTL_AUDIO_MUTED, "%s muted outgoing audio", nullptr, 0},
    {CTL_AUDIO_RESUMED, "%s resumed outgoing audio", nullptr, 10},
    {CTL_VIDEO_MUTED, "%s muted outgoing video", nullptr, 0},
    {CTL_VIDEO_RESUMED, "%s resumed outgoing video", nullptr, 10},
    {CTL_QUALITY_LOW, "%s changed picture quality to %s", "low", 10},
    {CTL_QUALITY_MEDIUM, "%s changed picture quality to %s", "medium", 10},
    {CTL_QUALITY_HIGH, "%s changed picture quality to %s", "high", 10},
    {CTL_SNAPPED_YOU, "%s snapped a picture of you", nullptr, 10},
    {CTL_HQ_SNAP_START, "%s is taking a high quality snap...", nullptr, 0},
    {CTL_HQ_SNAP_DONE, "%s is taking a high quality snap... Done", nullptr, 10},
    {CTL_HQ_SEND_START, "Receiving snap from %s...", nullptr, 0},
    {CTL_HQ_SEND_DONE, "Receiving snap from %s... Done", nullptr, 10},
};

bool alone_in_list(const VideoWin* w)
{
    return !w->prev && !w->next;
}

}  // namespace

const char* VideoWin::media_text() const
{
    switch (media.state) {
    case MEDIA_PROTECTED:
        return "Protected video";
    case MEDIA_AWAITING:
        return "Protected video: waiting for its key";
    case MEDIA_PLAIN:
        break;
    }
    return "Unprotected video";
}

void VideoWin::media_changed()
{
    // The main window's line belongs to the application's own texts.
    if (viewer && viewer != video->previewer && viewer->status_win)
        viewer->status_win->set_resting(media_text());
}

// The constructor sets this link and the destructor clears it.
VideoWin* video_win_of(const ConfUser* user)
{
    return user ? static_cast<VideoWin*>(user->client) : nullptr;
}

VideoWin::VideoWin(Video* v, ConfUser* u) : video(v), user(u)
{
    if (user)
        user->client = this;
}

VideoWin::~VideoWin()
{
    // A still being collected goes first: it releases its pause and its
    // hold on the viewer.
    delete reassembly;
    // Cleared so that whatever the calls below reach finds no still being collected.
    reassembly = nullptr;
    // Whoever still shows or points at this window object lets go first,
    // then the remote viewer it owns goes.
    Previewer* main = video ? video->previewer : nullptr;
    if (video)
        video->forget(this);
    if (viewer && viewer != main) {
        Viewer* own = viewer;
        // Cleared before the viewer is told and deleted, so that nothing called from there finds
        // it through this object. The main window's viewer is not deleted here.
        viewer = nullptr;
        own->forget(this);
        delete own;
    }
    viewer = nullptr;
    // The user may point at another window object by now, and that link must stay.
    if (user && user->client == this)
        user->client = nullptr;
}

void VideoWin::drop_target()
{
    delete decoder;
    decoder = nullptr;
    delete target;
    target = nullptr;
    // Only cleared: it is the same object as target when this class made it, and deleting it too
    // would free it twice.
    window = nullptr;
}

int VideoWin::initialize(Display* d, Window toplevel, Window xid, int w, int h, DECODE_ZOOM z)
{
    // The old window goes before the new one is made: the colour set-up
    // counts the windows that share it.
    drop_target();
    window = new XWindow();
    // A failure leaves the window without a buffer, which the pane sees.
    window->initialize(d, toplevel, xid, w, h);
    // The qualified call matters: the overload below takes the same arguments, and its
    // drop_target() would clear window again.
    return VideoPane::initialize(window, w, h, z);
}

int VideoWin::initialize(DecodeTarget* t, int w, int h, DECODE_ZOOM z)
{
    // This leaves window null, so set_xid, redraw and the drawing methods do nothing for such a
    // target.
    drop_target();
    return VideoPane::initialize(t, w, h, z);
}

void VideoWin::set_xid(Window toplevel, Window xid)
{
    if (window)
        window->set_xid(toplevel, xid);
}

const char* VideoWin::get_username()
{
    return user && user->u_name ? user->u_name : "";
}

void VideoWin::set_recv_size(int w, int h)
{
    // A size the codec cannot carry leaves everything as it was.
    if (!decoder || decoder->set_size(w, h) < 0)
        return;
    recv_width = static_cast<int16_t>(w);
    recv_height = static_cast<int16_t>(h);
    // The zoom that keeps the display width for the new picture width; where the decoder does not
    // offer it, the default zoom is taken instead.
    int z = zoom_ratio(w, display_width);
    if (decoder->zoom_available(z)) {
        zoom(z);
        if (viewer) {
            viewer->fit_canvas();
            viewer->update_controls();
        }
    } else if (viewer) {
        viewer->zoom_to_default();
    } else {
        zoom_to_default();
    }
}

void VideoWin::colormap_updated()
{
    VideoPane::colormap_updated();
    if (viewer)
        viewer->update_image();
}

void VideoWin::start_conference_media(int chnl)
{
    if (chnl == 0 && receiving)
        video->note_receiving(true);
}

void VideoWin::end_conference_media(int chnl)
{
    // Channel 1 carries the stills, so its end drops a half collected one and leaves the video
    // state alone.
    if (chnl == 1 && reassembly)
        reassembly->drop();
    if (chnl != 0)
        return;
    // A participant without a viewer has its message shown in the main window.
    Viewer* where = viewer ? viewer : video->previewer;
    if (where)
        where->show_message("Video not available", 10);
    receiving = 0;
    if (alone_in_list(this))
        video->note_media_gone();
}

void VideoWin::stop_conference()
{
    if (reassembly)
        reassembly->drop();
    receiving = 0;
    if (alone_in_list(this))
        video->note_media_gone();
    Previewer* main = video->previewer;
    // Only a remote participant shown in the main window leaves a place to fill there.
    if (!main || main->video_win != this || this == video->my_video)
        return;
    if (preview_comes_back())
        video->restore_preview();
    // Done whether or not the preview was restored.
    main->reset_video();
}

bool VideoWin::preview_comes_back()
{
    bool one_way = video->conf_client && video->conf_client->mode == CONF_ONEWAY;
    // The previewer is used without a null test, so the caller checks it first, as stop_conference
    // does.
    return (video->nachos && one_way) || (!video->previewing && !video->previewer->is_muted());
}

void VideoWin::recv_ctrl_message(APP_CTLMSG code)
{
    // A code without an entry in the table has no effect at all.
    for (const CodeText& t : kCodeTexts) {
        if (t.code != code)
            continue;
        char text[512];
        // Names come from the peer: they are only ever an argument.
        if (t.word)
            std::snprintf(text, sizeof text, t.format, get_username(), t.word);
        else
            std::snprintf(text, sizeof text, t.format, get_username());
        // This one goes to the application's status, viewer or not; the other texts are not shown
        // when there is no viewer.
        if (code == CTL_SNAPPED_YOU)
            video->message(APP_STATUS, text, t.seconds);
        else if (viewer)
            viewer->show_message(text, t.seconds);
        if (code == CTL_VIDEO_MUTED || code == CTL_VIDEO_RESUMED)
            set_paused(code == CTL_VIDEO_MUTED);
        return;
    }
}

void VideoWin::handle_video_packet(unsigned char* packet, int length)
{
    int32_t before = frames;
    VideoPane::handle_video_packet(packet, length);
    // Packets that leave the frame count as it was keep the pause. The flag is cleared directly
    // because set_paused would also redraw.
    if (paused && frames != before)
        paused = false;
}

void VideoWin::set_paused(bool on)
{
    // A repeated code causes no second redraw.
    if (paused == on)
        return;
    paused = on;
    redraw();
}

void VideoWin::redraw()
{
    if (!window)
        return;
    XImage* im = window->get_image();
    if (placeholder && im) {
        // Mid grey in every visual's own form, as a picture would come.
        std::vector<unsigned char> grey(static_cast<size_t>(im->width) * im->height * 3, 128);
        window->fill_image_data(grey.data(), im->width, im->height, 0);
    }
    // The image goes first, since it would paint over the pause and the caption.
    window->blast_image();
    draw_pause();
    if (placeholder) {
        const char* name = get_username();
        draw_caption(&name, 1);
    }
}

void VideoWin::draw_pause()
{
    // A stipple darkens any visual alike, colormap or not, and leaves the
    // picture itself as it was for the moment the video returns.
    if (!paused || !window || !window->get_image() || !window->get_xid())
        return;
    Display* d = window->get_display();
    Window xid = window->get_xid();
    // Bit 0 is the leftmost pixel, so the rows set pixel 0 and then pixel 1: a checkerboard that
    // blackens every other pixel.
    static const char kChecker[] = {0x01, 0x02};
    Pixmap stipple = XCreateBitmapFromData(d, xid, kChecker, 2, 2);
    GC gc = XCreateGC(d, xid, 0, nullptr);
    int scr = DefaultScreen(d);
    XSetForeground(d, gc, BlackPixel(d, scr));
    XSetStipple(d, gc, stipple);
    // Only the set bits are painted; the picture shows through the others.
    XSetFillStyle(d, gc, FillStippled);
    int w = window->get_image()->width, h = window->get_image()->height;
    XFillRectangle(d, xid, gc, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(d, gc);
    XFreePixmap(d, stipple);
    const char* lines[] = {"video paused", get_username()};
    draw_caption(lines, 2);
}

void VideoWin::draw_caption(const char* const* lines, int count)
{
    if (!window || !window->get_image() || !window->get_xid())
        return;
    Display* d = window->get_display();
    Window xid = window->get_xid();
    GC gc = XCreateGC(d, xid, 0, nullptr);
    int scr = DefaultScreen(d);
    int w = window->get_image()->width, h = window->get_image()->height;
    // Asks for the font the new GC already has, so none needs loading. When the query fails, fixed
    // guesses for the sizes take over.
    XFontStruct* font = XQueryFont(d, XGContextFromGC(gc));
    int ascent = font ? font->ascent : 10, line = font ? font->ascent + font->descent : 13;
    int y = (h - count * line) / 2 + ascent;
    for (int i = 0; i < count; ++i) {
        const char* text = lines[i];
        int n = static_cast<int>(std::strlen(text));
        int tw = font ? XTextWidth(font, text, n) : 6 * n;
        int x = (w - tw) / 2;
        XSetForeground(d, gc, BlackPixel(d, scr));
        XFillRectangle(d, xid, gc, x - 3, y - ascent - 1, static_cast<unsigned>(tw + 6),
                       static_cast<unsigned>(line + 2));
        XSetForeground(d, gc, WhitePixel(d, scr));
        XDrawString(d, xid, gc, x, y, text, n);
        // The step equals the height of a box, so the boxes of two lines touch without
        // overlapping.
        y += line + 2;
    }
    // Frees the description only. XFreeFont would also try to unload the font, but the id in this
    // struct is the GC's.
    if (font)
        XFreeFontInfo(nullptr, font, 1);
    XFreeGC(d, gc);
    // Sends the drawing now instead of leaving it in Xlib's buffer until a later call.
    XFlush(d);
}

void VideoWin::handle_snap_packet(HqPacket* packet)
{
    // The record's data is copied; the caller frees the packet.
    if (!reassembly)
        reassembly = new HqReassembly(video, this);
    // The object is made for the first packet and kept until the destructor; drop() leaves it
    // ready for the next still.
    reassembly->add(packet);
}

void VideoWin::handle_still_record(StillRecord* record)
{
    // A plain record counts only while no protection is expected; otherwise take_plain() counts it
    // as refused.
    if (!record->sealed) {
        if (stills.take_plain())
            handle_snap_packet(&record->packet);
        return;
    }
    unsigned char opened[STILL_MAX_SEALED];
    int length = 0;
    STILL_OPEN how = stills.open(record->counter, record->bytes, static_cast<int>(record->length),
                                 opened, sizeof opened, &length);
    // Already counted by open(). A still being collected is left alone, so a record that does not
    // open cannot spoil it.
    if (how == STILL_FORGED)
        return;
    if (how == STILL_REPLAYED || how == STILL_GAP) {
        // The stream no longer carries what the sender sent, in its order:
        // nothing collected so far can be trusted to be one still.
        bool lost = reassembly && reassembly->collecting();
        // The drop comes after collecting() was asked, or lost would no longer tell whether there
        // was a still to lose.
        if (reassembly)
            reassembly->drop();
        // The name is cut to 500 bytes; with the longer ending the text comes to 552, so the
        // reason at its end is never cut off.
        char text[600];
        std::snprintf(text, sizeof text, "A still from %.500s was dropped: its records %s",
                      get_username(), how == STILL_REPLAYED ? "came again" : "do not follow");
        std::fprintf(stderr, "%s\n", text);
        // The viewer hears of it only when a still was really being collected; the line on stderr
        // is written either way.
        if (lost && viewer)
            viewer->show_message(text, 10);
        // A replayed record was refused before decryption, so opened holds nothing. A record after
        // a gap did open and goes on to start afresh.
        if (how == STILL_REPLAYED)
            return;
    }
    HqPacket packet;
    // A record whose tag held but whose contents do not decode is counted as forged too, on top of
    // open()'s own count of it as opened.
    if (StillRecord::decode_opened(opened, length, &packet))
        handle_snap_packet(&packet);
    else
        ++stills.forged;
}
