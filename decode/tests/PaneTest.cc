// The pane's rules on a target in memory: which packets are taken, when a
// frame is put up, and how far a sender may move its size. No display.

#include <gtest/gtest.h>

#include <sys/time.h>

#include <memory>
#include <vector>

#include "decode/DecodeCellB.h"
#include "decode/VideoPane.h"
#include "decode/tests/PaneFrames.h"
#include "decode/tests/RecordingTarget.h"
#include "video/VideoCounters.h"
#include "video/VideoPacket.h"

namespace {

using namespace pane_frames;

// The time in milliseconds that the pane reads. It moves only when a test moves it, so limits on
// how often a size may change do not depend on how fast the test runs.
uint64_t fixed_now = 0;
uint64_t fixed_clock()
{
    return fixed_now;
}

class Pane : public ::testing::Test {
protected:
    void SetUp() override
    {
        VideoPane::clock_ms = fixed_clock;
        fixed_now = 1000;
    }
    // May be called several times in one test: the new pane replaces the old one, which frees its
    // target, and target then points at the new one. The pane owns the target, so the tests never
    // delete it.
    void open(int w, int h, DECODE_ZOOM z = DECODE_1X, DECODE_FORMAT format = DECODE_C24)
    {
        pane = std::make_unique<VideoPane>();
        target = new RecordingTarget(format);
        ASSERT_EQ(pane->initialize(target, w, h, z), 0);
        pane->receiving = 1;
    }
    void send(const Packet& p)
    {
        Packet copy = p;  // the pane may not keep or change what it is given
        pane->handle_video_packet(copy.data(), static_cast<int>(copy.size()));
    }
    void send_all(const std::vector<Packet>& ps)
    {
        for (const Packet& p : ps)
            send(p);
    }
    // Reads the copy taken at the last blast, not the buffer being decoded into. Cells drawn but
    // not yet put up are therefore invisible here, and black is also the answer before anything
    // was shown.
    Seen at(int x, int y)
    {
        int r, g, b;
        target->shown_rgb(x, y, &r, &g, &b);
        return seen(r, g, b);
    }
    std::unique_ptr<VideoPane> pane;
    RecordingTarget* target = nullptr;  // the pane's
};

// Each damage spoils one thing in a packet that would otherwise be taken, so a failure points at
// the one check that let it through.
TEST_F(Pane, OnlyValidPacketsDraw)
{
    open(320, 240);
    std::vector<Packet> good = flat_frame(320, 240, kRed[0], kRed[1], kRed[2], 1);
    Packet p = good[0];

    struct Damage {
        const char* what;
        void (*apply)(Packet&);
    } damages[] = {
        {"format 31", [](Packet& q) { q[1] = static_cast<unsigned char>((q[1] & 0xc0) | 31); }},
        {"option bit", [](Packet& q) { q[1] |= 0x80; }},
        {"version 2", [](Packet& q) { q[0] = static_cast<unsigned char>((q[0] & 0x3f) | 0x80); }},
        {"width 0", [](Packet& q) { q[16] = q[17] = 0; }},
        {"width 322",
         [](Packet& q) {
             // 0x0142 is 322, within the usual range but not a multiple of the 4-pixel cell.
             q[16] = 0x01;
             q[17] = 0x42;
         }},
        {"width 2000",
         [](Packet& q) {
             q[16] = 0x07;
             q[17] = 0xd0;
         }},
        {"height 1200",
         [](Packet& q) {
             q[18] = 0x04;
             q[19] = 0xb0;
         }},
        {"x outside",
         [](Packet& q) {
             // 0x0140 is 320, the first column to the right of the picture; the last cell starts
             // at 316.
             q[12] = 0x01;
             q[13] = 0x40;
         }},
        {"y outside",
         [](Packet& q) {
             // 0x00f0 is 240, the first row below the picture.
             q[14] = 0x00;
             q[15] = 0xf0;
         }},
        {"x not on a cell", [](Packet& q) { q[13] = 2; }},
        {"short", [](Packet& q) { q.resize(19); }},
    };
    for (const Damage& d : damages) {
        Packet q = p;
        q[1] |= 0x40;  // end of frame: a packet that got through would show
        d.apply(q);
        send(q);
        EXPECT_EQ(target->blasts, 0) << d.what;
        EXPECT_EQ(pane->frames, 0) << d.what;
    }
    // A refused packet must not leave its size behind either: the damaged widths and heights would
    // show up here.
    EXPECT_EQ(pane->recv_width, 320);
    EXPECT_EQ(target->picture_width(), 320);
    // Headers without a payload are a packet, but draw nothing.
    Packet empty = p;
    empty[1] |= 0x40;
    empty.resize(VIDEO_PACKET_HEADERS);
    send(empty);
    EXPECT_EQ(at(0, 0), kBlack);
    // A payload cut inside a code draws what precedes it and nothing else.
    Packet cut = p;
    cut[1] |= 0x40;
    // Six bytes are one whole four-byte cell code and half of the next. Cell 0 is drawn, and
    // column 8, in the third cell, stays black.
    cut.resize(VIDEO_PACKET_HEADERS + 6);
    send(cut);
    EXPECT_EQ(at(0, 0), kReddish);
    EXPECT_EQ(at(8, 0), kBlack);
}

TEST_F(Pane, NothingIsTakenWhileNotReceiving)
{
    open(320, 240);
    // open() switches receiving on, so it has to be switched off afterwards.
    pane->receiving = 0;
    send_all(flat_frame(320, 240, kRed[0], kRed[1], kRed[2], 1));
    EXPECT_EQ(pane->frames, 0);
    EXPECT_EQ(target->blasts, 0);
}

// 320x240 is 80 x 60 = 4800 cells, at four bytes a cell code 19200 bytes, so payloads of 9600
// split the frame.
TEST_F(Pane, FrameCompletesWithItsLastPacketOrTheNextFrame)
{
    open(320, 240);
    // Frame 5 in two packets, neither marked as the last.
    std::vector<Packet> five = flat_frame(320, 240, kRed[0], kRed[1], kRed[2], 5, 9600, false);
    ASSERT_GE(five.size(), 2u);
    send_all(five);
    EXPECT_EQ(target->blasts, 0) << "shown before the frame was complete";
    // The first packet of frame 6 puts frame 5 up; its own cells wait.
    std::vector<Packet> six = flat_frame(320, 240, kBlue[0], kBlue[1], kBlue[2], 6, 9600, false);
    send(six[0]);
    EXPECT_EQ(target->blasts, 1);
    EXPECT_EQ(at(0, 0), kReddish);
    EXPECT_EQ(at(319, 239), kReddish);
    // Frames are counted when they begin: 5 and 6 have both begun, though only 5 has been put up.
    EXPECT_EQ(pane->frames, 2);
    // The last packet, marked, shows at once.
    std::vector<Packet> seven = flat_frame(320, 240, kBlue[0], kBlue[1], kBlue[2], 7);
    send_all(seven);
    EXPECT_EQ(at(319, 239), kBluish);
    EXPECT_EQ(target->blasts, 2 + 1) << "frame 6 at the start of 7, then 7";
}

TEST_F(Pane, AMarkedFirstPacketShowsAtOnce)
{
    open(320, 240);
    // The payload limit is far above the 19200 bytes of cell codes, so the whole picture fits in
    // one packet that is both first and last.
    std::vector<Packet> one = flat_frame(320, 240, kRed[0], kRed[1], kRed[2], 9, 60000);
    ASSERT_EQ(one.size(), 1u);
    send(one[0]);
    EXPECT_EQ(target->blasts, 1);
    EXPECT_EQ(pane->current_frame, 9u);
    EXPECT_EQ(at(160, 120), kReddish);
}

// The sender's stamp, taken ms milliseconds before now (negative: after).
uint32_t stamp_ago(long ms)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    // Subtracting in whole microseconds lets the borrow reach the seconds: 10 s 100000 us less 200
    // ms is 9900000 us, split again into 9 s 900000 us.
    long long us = now.tv_sec * 1000000LL + now.tv_usec - ms * 1000LL;
    return video_timestamp(static_cast<long>(us / 1000000), static_cast<long>(us % 1000000));
}

// Stamps every packet, so the result does not depend on which packet of the frame the pane takes
// the time from.
void restamp(std::vector<Packet>& frame, uint32_t stamp)
{
    for (Packet& p : frame) {
        rtp_hdr h;
        get_rtp_hdr(p.data(), &h);
        h.timestamp = stamp;
        put_rtp_hdr(h, p.data());
    }
}

TEST_F(Pane, DelayFromTheSendersStampToTheScreen)
{
    open(320, 240);
    // -1 means that no delay has been measured yet.
    EXPECT_EQ(pane->delay_last_us, -1);
    std::vector<Packet> f = flat_frame(320, 240, kRed[0], kRed[1], kRed[2], 1);
    restamp(f, stamp_ago(200));
    send_all(f);
    // The lower bound leaves one millisecond for rounding in the stamp; the upper one is wide so
    // that a slow machine still passes.
    EXPECT_GE(pane->delay_last_us, 199000);
    EXPECT_LT(pane->delay_last_us, 5000000);
    EXPECT_EQ(pane->delays, 1);
    // Stamps of a clock elsewhere, ahead or far behind, are left out.
    uint32_t frame = 2;
    // The first stamp lies five seconds ahead of now, the second one hour behind.
    for (long ms : {-5000L, 3600L * 1000}) {
        std::vector<Packet> g = flat_frame(320, 240, kRed[0], kRed[1], kRed[2], frame++);
        restamp(g, stamp_ago(ms));
        send_all(g);
    }
    EXPECT_EQ(pane->delays, 1);
    // The sum still equals the single accepted delay, so the two rejected stamps were not added to
    // it.
    EXPECT_EQ(pane->delay_sum_us, pane->delay_last_us);
}

TEST_F(Pane, LatePacketsAreDroppedAndARestartedCounterIsFollowed)
{
    open(320, 240);
    std::vector<Packet> five = flat_frame(320, 240, kRed[0], kRed[1], kRed[2], 5, 9600, false);
    // Frame 5 is begun but left incomplete, so any blast before frame 6 could only come from the
    // late frame 4.
    send(five[0]);
    // Frame 4, complete and marked, after frame 5 began.
    send_all(flat_frame(320, 240, kBlue[0], kBlue[1], kBlue[2], 4));
    EXPECT_EQ(target->blasts, 0);
    // Frame 6 puts up what was drawn for frame 5. Red at the corner shows that the blue cells of
    // frame 4 never reached the buffer.
    send(flat_frame(320, 240, kRed[0], kRed[1], kRed[2], 6, 9600, false)[0]);
    EXPECT_EQ(at(0, 0), kReddish);

    // Just outside the late window a packet is a new start, not late.
    const uint32_t far = 6 + VideoPane::kLateWindow + 5;
    // far is 11 plus the window. The two sends after this one therefore carry frames 11 and 10: 11
    // is exactly one window back and late, 10 is one further and counts as a restart.
    send_all(flat_frame(320, 240, kBlue[0], kBlue[1], kBlue[2], far));
    EXPECT_EQ(at(0, 0), kBluish);
    send_all(flat_frame(320, 240, kRed[0], kRed[1], kRed[2], far - VideoPane::kLateWindow));
    EXPECT_EQ(at(0, 0), kBluish) << "inside the window: late";
    send_all(flat_frame(320, 240, kRed[0], kRed[1], kRed[2], far - VideoPane::kLateWindow - 1));
    EXPECT_EQ(at(0, 0), kReddish) << "beyond the window: a restart";

    // A sender far ahead that starts counting again at 0 (a new conference)
    // is followed, not frozen until its counter passes the old one.
    send_all(flat_frame(320, 240, kRed[0], kRed[1], kRed[2], 90000));
    send_all(flat_frame(320, 240, kBlue[0], kBlue[1], kBlue[2], 0));
    EXPECT_EQ(at(0, 0), kBluish);
}

// The sender doubles its size and the pane halves its zoom, so 640 / 2 keeps the shown width at
// 320.
TEST_F(Pane, SizeChangeKeepsTheShownWidth)
{
    open(320, 240);
    EXPECT_EQ(pane->display_width, 320);
    send_all(flat_frame(640, 480, kRed[0], kRed[1], kRed[2], 1, 8172));
    EXPECT_EQ(pane->recv_width, 640);
    EXPECT_EQ(pane->decoder->get_zoom(), DECODE_HX);
    EXPECT_EQ(pane->display_width, 320);
    EXPECT_EQ(pane->display_height, 240);
    EXPECT_EQ(target->shown_width, 320);
    EXPECT_EQ(at(319, 239), kReddish);
}

TEST_F(Pane, ASizeIsTakenOnlyWithTheStartOfAFrame)
{
    open(320, 240);
    std::vector<Packet> five = flat_frame(320, 240, kRed[0], kRed[1], kRed[2], 5, 9600, false);
    send(five[0]);
    // Another size inside frame 5 is not followed.
    send(flat_frame(640, 480, kBlue[0], kBlue[1], kBlue[2], 5, 9600, false)[0]);
    EXPECT_EQ(pane->recv_width, 320);
    // Differs from the refused packet only in its frame number. The clock has not moved since
    // open(), so a first change of size does not have to wait for the resize interval.
    send(flat_frame(640, 480, kBlue[0], kBlue[1], kBlue[2], 6, 9600, false)[0]);
    EXPECT_EQ(pane->recv_width, 640);
}

TEST_F(Pane, DefaultZooms)
{
    struct {
        int w, h;
        DECODE_ZOOM want;
        int shown;
    } cases[] = {
        {160, 120, DECODE_2X, 320},
        {80, 60, DECODE_1X, 80},  // quadruple size is not offered
        {320, 240, DECODE_1X, 320},
        {640, 480, DECODE_HX, 320},
    };
    for (auto& c : cases) {
        // Opening at quarter size, which no case expects, makes sure the zoom found afterwards was
        // chosen by zoom_to_default.
        open(c.w, c.h, DECODE_QX);
        pane->zoom_to_default();
        EXPECT_EQ(pane->decoder->get_zoom(), c.want) << c.w;
        EXPECT_EQ(pane->display_width, c.shown) << c.w;
        EXPECT_EQ(target->picture_width(), c.shown) << c.w;
    }
    open(320, 240, DECODE_2X);
    // At the largest zoom, zooming in changes nothing; zooming out at the smallest behaves the
    // same way below.
    pane->zoom_in();
    EXPECT_EQ(pane->decoder->get_zoom(), DECODE_2X);
    EXPECT_FALSE(pane->zoom_in_ok());
    open(320, 240, DECODE_QX);
    pane->zoom_out();
    EXPECT_EQ(pane->decoder->get_zoom(), DECODE_QX);
    EXPECT_FALSE(pane->zoom_out_ok());
    EXPECT_TRUE(pane->zoom_in_ok());
    open(320, 240);
    pane->zoom_to_QX_default();
    // One step below the full size that is the default for this picture: 320 / 2 = 160.
    EXPECT_EQ(pane->decoder->get_zoom(), DECODE_HX);
    EXPECT_EQ(pane->display_width, 160);
}

TEST_F(Pane, OneBitTargetsOfferOnlyFullSize)
{
    // Half size is asked for, yet initialize still succeeds and falls back to the one size a
    // one-bit target has.
    open(160, 120, DECODE_HX, DECODE_M1);
    EXPECT_EQ(pane->decoder->get_zoom(), DECODE_1X);
    for (int z : {DECODE_QX, DECODE_HX, DECODE_2X}) {
        pane->zoom(z);
        EXPECT_EQ(pane->decoder->get_zoom(), DECODE_1X) << z;
    }
    pane->zoom_to_default();
    EXPECT_EQ(pane->decoder->get_zoom(), DECODE_1X);
    EXPECT_FALSE(pane->zoom_in_ok());
    EXPECT_FALSE(pane->zoom_out_ok());
    EXPECT_EQ(pane->display_width, 160);
}

TEST_F(Pane, SizeFlippingOnEveryPacketIsNotFollowed)
{
    open(320, 240);
    std::vector<Packet> small = flat_frame(320, 240, kRed[0], kRed[1], kRed[2], 0, 9600);
    std::vector<Packet> large = flat_frame(640, 480, kBlue[0], kBlue[1], kBlue[2], 0, 9600);
    // Taken after open(), which has already made a buffer of its own.
    const int buffers_before = target->resizes;
    int changes = 0;
    int16_t last = pane->recv_width;
    for (uint32_t f = 1; f <= 200; ++f) {
        Packet p = (f % 2 ? large : small)[0];
        // A new frame number on each packet makes every one the start of a frame, where a size may
        // be taken. Only the resize interval is left to hold the changes back.
        set_frame_number(p, f);
        send(p);
        if (pane->recv_width != last) {
            ++changes;
            last = pane->recv_width;
        }
        fixed_now += 10;  // 200 packets in two seconds
    }
    // One change at once, then at most one per resize interval.
    const int most = 1 + 2000 / VideoPane::kResizeIntervalMs;
    EXPECT_LE(changes, most);
    // Without this, a pane that never followed any size would pass too.
    EXPECT_GE(changes, 1);
    EXPECT_LE(target->resizes - buffers_before, most) << "buffers made";
}

TEST_F(Pane, ATargetWithoutABufferDrawsNothing)
{
    // open() is not used because it expects initialize to succeed.
    pane = std::make_unique<VideoPane>();
    target = new RecordingTarget(DECODE_C24, true);
    EXPECT_EQ(pane->initialize(target, 320, 240, DECODE_1X), -1);
    EXPECT_EQ(pane->target, target) << "kept, and freed with the pane";
    EXPECT_EQ(pane->decoder, nullptr);
    pane->receiving = 1;
    send_all(flat_frame(320, 240, kRed[0], kRed[1], kRed[2], 1));
    // With no decoder made, zooming and resizing must do nothing rather than reach through the
    // null pointer.
    pane->zoom_in();
    pane->set_recv_size(640, 480);
    EXPECT_EQ(pane->frames, 0);
    EXPECT_EQ(target->blasts, 0);
}

TEST_F(Pane, ColourChangesReachTheTarget)
{
    open(320, 240);
    pane->colormap_updated();
    // A second update with nothing changed in between must still install again.
    pane->colormap_updated();
    EXPECT_EQ(target->installs, 2);
}

}  // namespace
