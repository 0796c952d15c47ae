#ifndef DECODE_VIDEOPANE_H
#define DECODE_VIDEOPANE_H

#include <cstdint>

#include "decode/DecodeTypes.h"
#include "util/DListNode.h"

class DecodeCellB;
class DecodeTarget;

// The DECODE_ZOOM that shows a picture from pixels wide at to pixels.
int zoom_ratio(int from, int to);

// One participant's picture: accepts or drops each video packet, decodes
// the accepted ones straight into its target's buffer and has the target
// put the picture up when a frame is complete. The target (the display's
// window, or a buffer in memory) is made by the caller, so the pane knows
// nothing of X. Toolkit thread only.
class VideoPane : public DListNode {
public:
    VideoPane();
    ~VideoPane() override;

    // Takes t, set up by the caller for w x h pictures; the pane owns it
    // from here on. A target without a buffer is kept but gets no
    // decoder, so the pane draws nothing: -1.
    virtual int initialize(DecodeTarget* t, int w, int h, DECODE_ZOOM z);
    virtual void zoom(int z);
    virtual void zoom_in();
    virtual void zoom_out();
    virtual void zoom_to_default();
    virtual void zoom_to_QX_default();
    virtual short zoom_in_ok();
    virtual short zoom_out_ok();
    virtual void set_recv_size(int w, int h);
    virtual void set_color(short on);
    virtual void set_color_usage(short u);
    virtual void set_brightness(float g);
    virtual void colormap_updated();
    // One received packet, headers included. Anything that fails the
    // checks is dropped without a word.
    virtual void handle_video_packet(unsigned char* packet, int length);

    // How far behind the current frame a packet may be and still count as
    // late rather than as the start of a new run of frame numbers (a
    // sender's counter restarts with every conference).
    static const uint32_t kLateWindow = 16;
    // Size changes are followed at most this often, so a stream whose
    // size flips on every packet cannot make the pane reallocate at will.
    static const int kResizeIntervalMs = 500;
    // Milliseconds of a steady clock; tests may replace it.
    static uint64_t (*clock_ms)();

    DecodeTarget* target = nullptr;
    DecodeCellB* decoder = nullptr;
    int16_t display_width = 320;
    int16_t display_height = 240;
    int16_t recv_width = 320;
    int16_t recv_height = 240;
    uint8_t receiving = 0;
    uint8_t enabled = 0;  // kept for the window class above
    uint32_t current_frame = 0;
    int32_t frames = 0;
    bool pending = false;
    // From the sender's stamp of a frame (its grab) to the put of that
    // frame on the screen, in microseconds: the last one (-1 before any)
    // and the sum over delays frames, for the state dump.
    int32_t delay_last_us = -1;
    int64_t delay_sum_us = 0;
    int32_t delays = 0;

private:
    void show_frame();
    void note_delay();

    uint32_t frame_stamp = 0;
    uint64_t last_resize_ms = 0;
    bool resized_once = false;
};

#endif
