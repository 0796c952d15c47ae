#include <gtest/gtest.h>

#include <sys/time.h>

#include <memory>
#include <vector>

#include "decode/DecodeCellB.h"
#include "decode/VideoPane.h"
#include "decode/XWindow.h"
#include "decode/tests/XTestWindow.h"
#include "tests/harness/XvfbTest.h"
#include "video/CellbEncoder.h"
#include "video/CellbFrameCutter.h"
#include "video/VideoCounters.h"
#include "video/VideoPacket.h"

namespace {

using Rgb = XTestWindow::Rgb;
using Packet = std::vector<unsigned char>;

// The packets of one flat picture of the given Y, U, V, as a sender cuts
// them; payloads of at most max_payload bytes.
std::vector<Packet> flat_frame(int w, int h, unsigned char y, unsigned char u, unsigned char v,
                               uint32_t frame, int max_payload = 1438, bool mark_end = true)
{
    std::vector<unsigned char> yuv(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < yuv.size(); i += 3) {
        yuv[i] = y;
        yuv[i + 1] = u;
        yuv[i + 2] = v;
    }
    CellbEncoder enc;
    enc.set_size(w, h);
    int len = enc.encode(yuv.data());
    CellbFrameCutter cut;
    cut.start_frame(enc.codes(), len, w, h);
    std::vector<Packet> out;
    for (int last = 0; !last;) {
        Packet p(VIDEO_PACKET_HEADERS + max_payload);
        cellb_hdr ch;
        int n = 0;
        last =
            cut.encode_cellb_packet(frame, &ch, p.data() + VIDEO_PACKET_HEADERS, &n, max_payload);
        rtp_hdr rh = {
            1, 0, 0, static_cast<uint8_t>(last && mark_end), 32, static_cast<uint16_t>(out.size()),
            0};
        put_rtp_hdr(rh, p.data());
        put_cellb_hdr(ch, p.data() + VIDEO_HDR_SIZE);
        p.resize(VIDEO_PACKET_HEADERS + n);
        out.push_back(p);
    }
    return out;
}

// Bright colours told apart by their strongest channel.
const unsigned char kRed[3] = {81, 90, 240};
const unsigned char kBlue[3] = {41, 240, 110};

enum Seen { kBlack, kReddish, kBluish, kOther };

Seen seen(const Rgb& c)
{
    if (c.r < 16 && c.g < 16 && c.b < 16)
        return kBlack;
    if (c.r > 150 && c.b < 100)
        return kReddish;
    if (c.b > 150 && c.r < 100)
        return kBluish;
    return kOther;
}

uint64_t fixed_now = 0;
uint64_t fixed_clock()
{
    return fixed_now;
}

class Pane : public harness::XvfbTest {
protected:
    void SetUp() override
    {
        XvfbTest::SetUp();
        XWindow::release_display();
        view = std::make_unique<XTestWindow>(server().display_name(), 640, 480);
        ASSERT_NE(view->display, nullptr);
        XWindow::set_gamma(1.0);
        VideoPane::clock_ms = fixed_clock;
        fixed_now = 1000;
    }
    void TearDown() override
    {
        pane.reset();
        view.reset();
        XWindow::release_display();
    }
    void open(int w, int h, DECODE_ZOOM z = DECODE_1X)
    {
        pane = std::make_unique<VideoPane>();
        ASSERT_EQ(pane->initialize(view->display, view->top, view->child, w, h, z), 0);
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
    Seen at(int x, int y)
    {
        XSync(view->display, False);
        return seen(view->rgb(x, y));
    }
    std::unique_ptr<XTestWindow> view;
    std::unique_ptr<VideoPane> pane;
};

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
             q[12] = 0x01;
             q[13] = 0x40;
         }},
        {"y outside",
         [](Packet& q) {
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
        EXPECT_EQ(at(0, 0), kBlack) << d.what;
        EXPECT_EQ(pane->frames, 0) << d.what;
    }
    EXPECT_EQ(pane->recv_width, 320);
    // Headers without a payload are a packet, but draw nothing.
    Packet empty = p;
    empty[1] |= 0x40;
    empty.resize(VIDEO_PACKET_HEADERS);
    send(empty);
    EXPECT_EQ(at(0, 0), kBlack);
    // A payload cut inside a code draws what precedes it and nothing else.
    Packet cut = p;
    cut[1] |= 0x40;
    cut.resize(VIDEO_PACKET_HEADERS + 6);
    send(cut);
    EXPECT_EQ(at(0, 0), kReddish);
    EXPECT_EQ(at(8, 0), kBlack);
}

TEST_F(Pane, FrameCompletesWithItsLastPacketOrTheNextFrame)
{
    open(320, 240);
    // Frame 5 in two packets, neither marked as the last.
    std::vector<Packet> five = flat_frame(320, 240, kRed[0], kRed[1], kRed[2], 5, 9600, false);
    ASSERT_GE(five.size(), 2u);
    send_all(five);
    EXPECT_EQ(at(0, 0), kBlack) << "shown before the frame was complete";
    // The first packet of frame 6 puts frame 5 up; its own cells wait.
    std::vector<Packet> six = flat_frame(320, 240, kBlue[0], kBlue[1], kBlue[2], 6, 9600, false);
    send(six[0]);
    EXPECT_EQ(at(0, 0), kReddish);
    EXPECT_EQ(at(319, 239), kReddish);
    EXPECT_EQ(pane->frames, 2);
    // The last packet, marked, shows at once.
    std::vector<Packet> seven = flat_frame(320, 240, kBlue[0], kBlue[1], kBlue[2], 7);
    send_all(seven);
    EXPECT_EQ(at(319, 239), kBluish);
}

// The sender's stamp, taken ms milliseconds before now (negative: after).
uint32_t stamp_ago(long ms)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    long long us = now.tv_sec * 1000000LL + now.tv_usec - ms * 1000LL;
    return video_timestamp(static_cast<long>(us / 1000000), static_cast<long>(us % 1000000));
}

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
    EXPECT_EQ(pane->delay_last_us, -1);
    std::vector<Packet> f = flat_frame(320, 240, kRed[0], kRed[1], kRed[2], 1);
    restamp(f, stamp_ago(200));
    send_all(f);
    EXPECT_GE(pane->delay_last_us, 199000);
    EXPECT_LT(pane->delay_last_us, 5000000);
    EXPECT_EQ(pane->delays, 1);
    // Stamps of a clock elsewhere, ahead or far behind, are left out.
    uint32_t frame = 2;
    for (long ms : {-5000L, 3600L * 1000}) {
        std::vector<Packet> g = flat_frame(320, 240, kRed[0], kRed[1], kRed[2], frame++);
        restamp(g, stamp_ago(ms));
        send_all(g);
    }
    EXPECT_EQ(pane->delays, 1);
    EXPECT_EQ(pane->delay_sum_us, pane->delay_last_us);
}

TEST_F(Pane, LatePacketsAreDroppedAndARestartedCounterIsFollowed)
{
    open(320, 240);
    std::vector<Packet> five = flat_frame(320, 240, kRed[0], kRed[1], kRed[2], 5, 9600, false);
    send(five[0]);
    // Frame 4, complete and marked, after frame 5 began.
    send_all(flat_frame(320, 240, kBlue[0], kBlue[1], kBlue[2], 4));
    EXPECT_EQ(at(0, 0), kBlack);
    send(flat_frame(320, 240, kRed[0], kRed[1], kRed[2], 6, 9600, false)[0]);
    EXPECT_EQ(at(0, 0), kReddish);

    // A sender far ahead that starts counting again at 0 (a new conference)
    // is followed, not frozen until its counter passes the old one.
    send_all(flat_frame(320, 240, kRed[0], kRed[1], kRed[2], 90000));
    send_all(flat_frame(320, 240, kBlue[0], kBlue[1], kBlue[2], 0));
    EXPECT_EQ(at(0, 0), kBluish);
}

TEST_F(Pane, SizeChangeKeepsTheShownWidth)
{
    open(320, 240);
    EXPECT_EQ(pane->display_width, 320);
    send_all(flat_frame(640, 480, kRed[0], kRed[1], kRed[2], 1, 8172));
    EXPECT_EQ(pane->recv_width, 640);
    EXPECT_EQ(pane->decoder->get_zoom(), DECODE_HX);
    EXPECT_EQ(pane->display_width, 320);
    EXPECT_EQ(pane->display_height, 240);
    EXPECT_EQ(at(319, 239), kReddish);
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
        open(c.w, c.h, DECODE_QX);
        pane->zoom_to_default();
        EXPECT_EQ(pane->decoder->get_zoom(), c.want) << c.w;
        EXPECT_EQ(pane->display_width, c.shown) << c.w;
    }
    open(320, 240, DECODE_2X);
    pane->zoom_in();
    EXPECT_EQ(pane->decoder->get_zoom(), DECODE_2X);
    EXPECT_FALSE(pane->zoom_in_ok());
    open(320, 240, DECODE_QX);
    pane->zoom_out();
    EXPECT_EQ(pane->decoder->get_zoom(), DECODE_QX);
    EXPECT_FALSE(pane->zoom_out_ok());
    EXPECT_TRUE(pane->zoom_in_ok());
}

TEST_F(Pane, SizeFlippingOnEveryPacketIsNotFollowed)
{
    open(320, 240);
    std::vector<Packet> small = flat_frame(320, 240, kRed[0], kRed[1], kRed[2], 0, 9600);
    std::vector<Packet> large = flat_frame(640, 480, kBlue[0], kBlue[1], kBlue[2], 0, 9600);
    unsigned char* buffer = pane->window->picture();
    int changes = 0;
    int16_t last = pane->recv_width;
    for (uint32_t f = 1; f <= 200; ++f) {
        Packet p = (f % 2 ? large : small)[0];
        p[8] = static_cast<unsigned char>(f >> 24);
        p[9] = static_cast<unsigned char>(f >> 16);
        p[10] = static_cast<unsigned char>(f >> 8);
        p[11] = static_cast<unsigned char>(f);
        send(p);
        if (pane->recv_width != last) {
            ++changes;
            last = pane->recv_width;
        }
        fixed_now += 10;  // 200 packets in two seconds
    }
    // One change at once, then at most one per resize interval.
    EXPECT_LE(changes, 1 + 2000 / VideoPane::kResizeIntervalMs);
    EXPECT_GE(changes, 1);
    (void)buffer;
}

}  // namespace
