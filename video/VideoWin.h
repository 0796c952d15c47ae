#ifndef VIDEO_VIDEOWIN_H
#define VIDEO_VIDEOWIN_H

#include <X11/Xlib.h>

#include "app/ControlCodes.h"
#include "decode/VideoPane.h"
#include "video/MediaPeer.h"
#include "video/StillOpener.h"

class ConfUser;
class HqPacket;
class StillRecord;
class HqReassembly;
class Video;
class Viewer;
class XWindow;

// One participant's picture tied to the application and its conference
// user; the user's client link points back here so received data finds it.
class VideoWin : public VideoPane {
public:
    VideoWin(Video* video, ConfUser* user);
    // A remote viewer goes with its window object; the main window stays.
    ~VideoWin() override;

    // A pane shown again on another canvas is built anew; the old window
    // and decoder go first. This one makes the display's window for the
    // canvas xid and hands it to the pane.
    int initialize(Display* d, Window toplevel, Window xid, int w, int h, DECODE_ZOOM z);
    int initialize(DecodeTarget* t, int w, int h, DECODE_ZOOM z) override;
    void set_xid(Window toplevel, Window xid);
    void set_recv_size(int w, int h) override;
    void colormap_updated() override;
    virtual void start_conference_media(int chnl);
    virtual void end_conference_media(int chnl);
    virtual void stop_conference();
    virtual void recv_ctrl_message(APP_CTLMSG code);
    // A new frame from the sender ends a pause.
    void handle_video_packet(unsigned char* packet, int length) override;
    // The sender muted: its last picture stays, dimmed, with "video paused"
    // and its name over it, until its video comes back.
    void set_paused(bool on);
    // The picture, and the pause over it when paused: for every redraw.
    void redraw();
    // The packet stays the caller's.
    virtual void handle_snap_packet(HqPacket* packet);
    // One record of channel 1 from this participant, plain or sealed;
    // what its protection refuses is counted in stills and dropped.
    void handle_still_record(StillRecord* record);
    // The user's display name, or "" when it has none.
    virtual const char* get_username();
    // What the participant's viewer shows of its protection while its
    // status line has nothing else to say; refreshed after a change.
    const char* media_text() const;
    void media_changed();

    Video* video;
    // The pane's target as the X side knows it, owned by the pane; null
    // until the first initialize on a display.
    XWindow* window = nullptr;
    Viewer* viewer = nullptr;  // not owned, except a remote viewer (above)
    ConfUser* user;
    HqReassembly* reassembly = nullptr;  // owned
    // The protection of this participant's video towards us.
    MediaPeer media;
    StillOpener stills;
    bool paused = false;
    // No camera behind it: a grey picture with the participant's name
    // stands in for the video that will not come.
    bool placeholder = false;

private:
    void drop_target();
    // Whether the own preview returns when this participant, shown in the
    // main window, leaves.
    bool preview_comes_back();
    void draw_pause();
    // Lines of text, each on a dark box, in the middle of the picture.
    void draw_caption(const char* const* lines, int count);
};

// The window object a conference user's data goes to, null for none.
VideoWin* video_win_of(const ConfUser* user);

#endif
