/*
 * Turns received video packets into pictures on a target. handle_video_packet parses a packet,
 * sorts it by frame number, follows a change of size and passes the payload to the decoder, which
 * draws into the target's buffer; show_frame then puts the buffer up. An end mark or the first
 * packet of a newer frame triggers the put. Until initialize has made a decoder, the zoom, colour
 * and packet calls return without effect.
 */
#include "decode/VideoPane.h"

#include <sys/time.h>

#include <chrono>

#include "decode/DecodeCellB.h"
#include "decode/DecodeTarget.h"
#include "video/NachosSizes.h"
#include "video/VideoCounters.h"
#include "video/VideoPacket.h"

namespace {

uint64_t steady_ms()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

uint64_t (*VideoPane::clock_ms)() = steady_ms;

// Works on the size numbers of the two widths, not on the widths themselves: equal sizes give 2,
// and each size step up or down moves the result by one.
int zoom_ratio(int from, int to)
{
    return nachos_size_from_width(to) - nachos_size_from_width(from) + 2;
}

VideoPane::VideoPane() = default;

VideoPane::~VideoPane()
{
    delete decoder;
    delete target;
}

int VideoPane::initialize(DecodeTarget* t, int w, int h, DECODE_ZOOM z)
{
    recv_width = static_cast<int16_t>(w);
    recv_height = static_cast<int16_t>(h);
    target = t;
    // The caller's set-up of the target may have failed; its buffer says so.
    if (!target || target->resize(w, h) < 0)
        return -1;
    decoder = new DecodeCellB(target);
    decoder->set_size(w, h);
    zoom(z);
    return 0;
}

void VideoPane::zoom(int z)
{
    if (!decoder || !decoder->zoom_available(z))
        return;
    decoder->set_zoom(static_cast<DECODE_ZOOM>(z));
    // The decoder derives the decoded size from the received size and the zoom, so it is read back
    // after set_zoom.
    display_width = static_cast<int16_t>(decoder->get_decoded_width());
    display_height = static_cast<int16_t>(decoder->get_decoded_height());
}

void VideoPane::zoom_in()
{
    if (zoom_in_ok())
        zoom(decoder->get_zoom() + 1);
}

void VideoPane::zoom_out()
{
    if (zoom_out_ok())
        zoom(decoder->get_zoom() - 1);
}

short VideoPane::zoom_in_ok()
{
    return decoder && decoder->zoom_available(decoder->get_zoom() + 1) ? 1 : 0;
}

short VideoPane::zoom_out_ok()
{
    return decoder && decoder->zoom_available(decoder->get_zoom() - 1) ? 1 : 0;
}

void VideoPane::zoom_to_default()
{
    if (!decoder)
        return;
    int z = zoom_ratio(recv_width, 320);
    if (!decoder->zoom_available(z))
        z = DECODE_1X;
    zoom(z);
}

void VideoPane::zoom_to_QX_default()
{
    if (!decoder)
        return;
    int z = zoom_ratio(recv_width, 320) - 1;
    if (!decoder->zoom_available(z))
        z = DECODE_1X;
    zoom(z);
}

void VideoPane::set_recv_size(int w, int h)
{
    if (!decoder || decoder->set_size(w, h) < 0)
        return;
    recv_width = static_cast<int16_t>(w);
    recv_height = static_cast<int16_t>(h);
    // The previous display width is the goal, so the picture keeps its width on the screen when
    // the sender changes size, if the decoder has such a zoom.
    int z = zoom_ratio(w, display_width);
    if (decoder->zoom_available(z))
        zoom(z);
    else
        zoom_to_default();
}

void VideoPane::set_color(short on)
{
    if (decoder)
        decoder->set_color(on);
}

void VideoPane::set_color_usage(short u)
{
    if (!decoder || u < 0 || u > 2)
        return;
    // Rows are usage 0 to 2, columns the Y, U and V levels. The largest cube needs 8 * 5 * 5 = 200
    // colours, which fits a palette of 256.
    static const int cube[3][3] = {{6, 3, 3}, {7, 4, 4}, {8, 5, 5}};
    static const int grays[3] = {32, 64, 128};
    if (decoder->is_color())
        decoder->set_cube_size(cube[u][0], cube[u][1], cube[u][2]);
    else
        decoder->set_graylevels(grays[u]);
}

void VideoPane::set_brightness(float g)
{
    if (decoder)
        decoder->set_gamma(g);
}

void VideoPane::colormap_updated()
{
    if (target)
        target->install_colormap();
}

void VideoPane::show_frame()
{
    target->blast_image();
    pending = false;
    ++frames;
    note_delay();
}

void VideoPane::note_delay()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    // The unsigned difference wraps with the stamp, and the cast makes a stamp from the future
    // negative.
    int32_t d = static_cast<int32_t>(video_timestamp(now.tv_sec, now.tv_usec) - frame_stamp);
    // A stamp of another host's clock, or of none, tells nothing here.
    if (d < 0 || d > 10 * 65536)
        return;
    // 65536 units are one second, and 15625/1024 is 1000000/65536 reduced: 32768 becomes 500000
    // microseconds. The product can pass 32 bits, hence the 64-bit step.
    delay_last_us = static_cast<int32_t>(static_cast<int64_t>(d) * 15625 / 1024);
    delay_sum_us += delay_last_us;
    ++delays;
}

void VideoPane::handle_video_packet(unsigned char* packet, int length)
{
    if (!receiving || !decoder || !packet)
        return;
    // The datagram itself is checked before any of its fields is used.
    rtp_hdr rtp;
    cellb_hdr cellb;
    if (parse_video_packet(packet, length, &rtp, &cellb) != PACKET_OK)
        return;
    if ((cellb.x & 3) || (cellb.y & 3))
        return;

    bool first = frames == 0;
    // Frame numbers are serial numbers: a little behind is a late packet,
    // far behind is a sender that started counting again.
    int32_t ahead = static_cast<int32_t>(cellb.frame_number - current_frame);
    // With current_frame 100, frame 98 is late and dropped, 84 (16 behind) is late too, and 83
    // starts a new run. The signed difference also carries the count across its wrap to 0.
    bool new_frame = first || ahead > 0 || ahead < -static_cast<int32_t>(kLateWindow);
    if (!new_frame && ahead < 0)
        return;

    if (cellb.width != recv_width || cellb.height != recv_height) {
        // A new size is taken only with the start of a frame and not
        // faster than the resize interval.
        uint64_t now = clock_ms();
        if (!new_frame || (resized_once && now - last_resize_ms < kResizeIntervalMs))
            return;
        resized_once = true;
        last_resize_ms = now;
        set_recv_size(cellb.width, cellb.height);
        // set_recv_size leaves the old size in place when the decoder refuses the new one, so a
        // remaining difference means refusal.
        if (cellb.width != recv_width || cellb.height != recv_height)
            return;
    }

    if (first) {
        frames = 1;
    } else if (new_frame && pending) {
        // The end packet of the previous frame never came. What was decoded of it goes up now,
        // before new data lands in the buffer and while frame_stamp still belongs to it.
        show_frame();
    }
    current_frame = cellb.frame_number;
    frame_stamp = rtp.timestamp;

    pending = true;
    decoder->decode(&cellb, packet + VIDEO_PACKET_HEADERS, length - VIDEO_PACKET_HEADERS);
    if (rtp.end_of_frame)
        show_frame();
}
