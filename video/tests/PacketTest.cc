/*
 * Checks how a compressed CellB frame is put on the wire: the 20 bytes of headers, the checks a
 * receiver makes on them, the sequence and frame counters, the timestamps, and the cutter that
 * splits a code stream into packets. In that stream a first byte below 128 starts a 4-byte cell
 * code, while a byte b from 128 to 255 skips b - 127 cells. The cutter is given a frame by
 * start_frame and then called until it returns 1 for the last packet; every header tells the pixel
 * position of the packet's first cell, so a packet can be decoded without the ones before it. The
 * capture size tables are checked last, against the sizes the codec accepts.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "video/CellbFrameCutter.h"
#include "video/NachosSizes.h"
#include "video/VideoCounters.h"
#include "video/VideoPacket.h"

namespace {

TEST(VideoPacket, HeadersInNetworkOrder)
{
    unsigned char p[VIDEO_PACKET_HEADERS];
    put_rtp_hdr(rtp_hdr{1, 0, 0, 1, 32, 0x1234, 0x48804000}, p);
    put_cellb_hdr(cellb_hdr{0x01020304, 156, 16, 320, 240}, p + VIDEO_HDR_SIZE);
    // 0x40 is version 1 in the top two bits, and 0x60 is the end-of-frame bit 0x40 plus format 32
    // (0x20). The rest are 16 and 32 bit numbers with the high byte first, such as 320 as 0x01
    // 0x40.
    const unsigned char expect[] = {0x40, 0x60, 0x12, 0x34, 0x48, 0x80, 0x40, 0x00, 0x01, 0x02,
                                    0x03, 0x04, 0x00, 156,  0x00, 16,   0x01, 0x40, 0x00, 0xF0};
    EXPECT_EQ(std::vector<unsigned char>(p, p + 20),
              std::vector<unsigned char>(expect, expect + 20));
    rtp_hdr r;
    cellb_hdr c;
    ASSERT_EQ(parse_video_packet(p, 20, &r, &c), PACKET_OK);
    EXPECT_EQ(r.version, 1);
    EXPECT_EQ(r.end_of_frame, 1);
    EXPECT_EQ(r.format, 32);
    EXPECT_EQ(r.sequence, 0x1234);
    EXPECT_EQ(r.timestamp, 0x48804000u);
    EXPECT_EQ(c.frame_number, 0x01020304u);
    EXPECT_EQ(c.x, 156);
    EXPECT_EQ(c.y, 16);
    EXPECT_EQ(c.width, 320);
    EXPECT_EQ(c.height, 240);
}

TEST(VideoPacket, ReceiversRefuse)
{
    // A size must be a nonzero multiple of 4 up to 1536x1152, and a position must lie inside the
    // picture: 1532, 1148 is the last cell of the largest one. Each refused row has one fault, so
    // the status expected does not depend on the order of the checks.
    struct Case {
        const char* what;
        rtp_hdr rtp;
        cellb_hdr cellb;
        int length;
        VIDEO_PACKET_STATUS status;
    };
    const rtp_hdr good{1, 0, 0, 0, 32, 7, 0};
    const cellb_hdr pic{3, 0, 0, 320, 240};
    const Case cases[] = {
        {"headers only", good, pic, 20, PACKET_OK},
        {"19 bytes", good, pic, 19, PACKET_SHORT},
        {"empty", good, pic, 0, PACKET_SHORT},
        {"version 2", {2, 0, 0, 0, 32, 7, 0}, pic, 24, PACKET_VERSION},
        {"version 0", {0, 0, 0, 0, 32, 7, 0}, pic, 24, PACKET_VERSION},
        {"option bit", {1, 0, 1, 0, 32, 7, 0}, pic, 24, PACKET_OPTION},
        {"format 31", {1, 0, 0, 0, 31, 7, 0}, pic, 24, PACKET_FORMAT},
        {"channel is not checked", {1, 5, 0, 0, 32, 7, 0}, pic, 24, PACKET_OK},
        {"width 0", good, {3, 0, 0, 0, 240}, 24, PACKET_SIZE},
        {"height 0", good, {3, 0, 0, 320, 0}, 24, PACKET_SIZE},
        {"width 322", good, {3, 0, 0, 322, 240}, 24, PACKET_SIZE},
        {"height 241", good, {3, 0, 0, 320, 241}, 24, PACKET_SIZE},
        {"width 1540", good, {3, 0, 0, 1540, 1152}, 24, PACKET_SIZE},
        {"height 1156", good, {3, 0, 0, 1536, 1156}, 24, PACKET_SIZE},
        {"largest picture", good, {3, 1532, 1148, 1536, 1152}, 24, PACKET_OK},
        {"x at the width", good, {3, 320, 0, 320, 240}, 24, PACKET_POSITION},
        {"y at the height", good, {3, 0, 240, 320, 240}, 24, PACKET_POSITION},
    };
    for (const Case& c : cases) {
        // At least 20 bytes, so that both headers can be written even where the parser is told of
        // fewer.
        std::vector<unsigned char> p(c.length > 20 ? c.length : 20, 0);
        put_rtp_hdr(c.rtp, p.data());
        put_cellb_hdr(c.cellb, p.data() + VIDEO_HDR_SIZE);
        rtp_hdr r;
        cellb_hdr h;
        EXPECT_EQ(parse_video_packet(p.data(), c.length, &r, &h), c.status) << c.what;
    }
    EXPECT_STREQ(video_packet_status_text(PACKET_OPTION), "option bit set");
}

TEST(VideoCounters, SequenceWrapsAndFramesCount)
{
    VideoCounters counters;
    // These calls hand out 0 to 65534, which leaves 65535 as the last number before the 16-bit
    // counter wraps.
    for (int i = 0; i < 65535; i++)
        counters.next_sequence();
    EXPECT_EQ(counters.next_sequence(), 65535);
    EXPECT_EQ(counters.next_sequence(), 0);
    counters.end_frame();
    counters.end_frame();
    EXPECT_EQ(counters.frame_number(), 2u);
    counters.reset();
    EXPECT_EQ(counters.sequence(), 0);
    EXPECT_EQ(counters.frame_number(), 0u);
}

TEST(VideoCounters, Timestamps)
{
    // The upper half is the low 16 bits of the seconds since 1900: 1000000000 + 2208988800 is
    // 0xBF454880, giving 0x4880. The lower half is the fraction of a second in 65536ths: 0.25 *
    // 65536 = 0x4000.
    EXPECT_EQ(video_timestamp(1000000000, 250000), 0x48804000u);
    // 999999 * 65536 / 1000000 is 65535.93; it must be cut off, not rounded, or the fraction would
    // overflow into the seconds.
    EXPECT_EQ(video_timestamp(1000000000, 999999) & 0xffff, 65535u);
    EXPECT_EQ(video_timestamp(1000000000, 0) & 0xffff, 0u);
    // Out-of-range microseconds carry into the seconds.
    EXPECT_EQ(video_timestamp(999999999, 1250000), 0x48804000u);
    VideoCounters counters;
    counters.stamp_frame(1000000000, 250000);
    EXPECT_EQ(counters.timestamp(), 0x48804000u);
}

struct Packet {
    cellb_hdr hdr;
    std::vector<unsigned char> payload;
    // The cutter's return value: 1 on the frame's final packet and 0 before it.
    int last;
};

// Cuts a whole frame the way a sender does, one packet after another until the cutter reports the
// last.
std::vector<Packet> cut(const std::vector<unsigned char>& codes, int w, int h, int max_payload)
{
    CellbFrameCutter cutter;
    EXPECT_EQ(cutter.start_frame(codes.data(), static_cast<int>(codes.size()), w, h), 0);
    std::vector<Packet> packets;
    // The bound ends the test if a cutter makes no progress, where an open loop would hang.
    for (int guard = 0; guard < 100000; guard++) {
        Packet p;
        // A cell code is written whole even under a smaller limit, so the buffer has room for at
        // least 4 bytes.
        p.payload.resize(max_payload < 4 ? 4 : max_payload);
        int n = -1;
        p.last = cutter.encode_cellb_packet(9, &p.hdr, p.payload.data(), &n, max_payload);
        p.payload.resize(n);
        packets.push_back(p);
        if (p.last)
            break;
    }
    return packets;
}

std::vector<unsigned char> cell_codes(int cells)
{
    std::vector<unsigned char> codes;
    // 0x12 is below 128, so every group of four reads as one cell code.
    for (int i = 0; i < cells; i++)
        codes.insert(codes.end(), {0x12, 0x34, 0x56, 0x78});
    return codes;
}

TEST(FrameCutter, FiveThousandBytesOfCells)
{
    // Taking off the 20 header bytes leaves room for 359 whole cells of 4 bytes, 1436 in all.
    // Three such packets leave 5000 - 4308 = 692 bytes for the fourth.
    std::vector<Packet> p = cut(cell_codes(1250), 320, 240, VIDEO_DEFAULT_PACKET - 20);
    ASSERT_EQ(p.size(), 4u);
    const size_t lengths[] = {1436, 1436, 1436, 692};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(p[i].payload.size(), lengths[i]) << i;
        EXPECT_EQ(p[i].last, i == 3) << i;
        EXPECT_EQ(p[i].hdr.frame_number, 9u);
        EXPECT_EQ(p[i].hdr.width, 320);
        EXPECT_EQ(p[i].hdr.height, 240);
    }
    EXPECT_EQ(p[0].hdr.x, 0);
    EXPECT_EQ(p[0].hdr.y, 0);
    // A 320 pixel row holds 80 cells: 359 % 80 = 39 gives x 156, and 359 / 80 = 4 gives y 16.
    EXPECT_EQ(p[1].hdr.x, 156);  // cell 359
    EXPECT_EQ(p[1].hdr.y, 16);
}

TEST(FrameCutter, TrailingSkipsJoinThePayload)
{
    std::vector<unsigned char> codes = cell_codes(359);
    // 359 cells fill 1436 bytes, and the two skip bytes bring the payload to exactly the 1438
    // allowed.
    codes.push_back(128 + 9);  // 10 cells
    codes.push_back(255);      // 128 cells
    std::vector<unsigned char> rest = cell_codes(400);
    codes.insert(codes.end(), rest.begin(), rest.end());
    std::vector<Packet> p = cut(codes, 320, 240, 1438);
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(p[0].payload.size(), 1438u);
    // Skipped cells count for the position: cell 497 is column 17 of row 6, so x is 68 and y is
    // 24.
    int cell = 359 + 10 + 128;
    EXPECT_EQ(p[1].hdr.x, (cell % 80) * 4);
    EXPECT_EQ(p[1].hdr.y, (cell / 80) * 4);
}

TEST(FrameCutter, NumCells)
{
    std::vector<unsigned char> codes = {255, 0x01, 0, 0, 0, 128, 0x02, 0, 0, 0};
    // n goes in as the bytes available and comes out as the bytes used by whole codes.
    int n = 10;
    EXPECT_EQ(CellbFrameCutter::num_cells(codes.data(), &n), 128 + 1 + 1 + 1);
    EXPECT_EQ(n, 10);
    n = 6;  // the skip after the cell still fits, the next cell does not
    EXPECT_EQ(CellbFrameCutter::num_cells(codes.data(), &n), 130);
    EXPECT_EQ(n, 6);
    // The leading skip would fit in 3 bytes but the cell after it does not, and then nothing is
    // taken, not even the skip.
    n = 3;
    EXPECT_EQ(CellbFrameCutter::num_cells(codes.data(), &n), 0);
    EXPECT_EQ(n, 0);
}

TEST(FrameCutter, EmptyAndTinyPayloads)
{
    CellbFrameCutter cutter;
    cellb_hdr h;
    unsigned char payload[8];
    int n = -1;
    // With no frame started the call reports the last packet at once, with an empty payload.
    EXPECT_EQ(cutter.encode_cellb_packet(1, &h, payload, &n, 1438), 1);
    EXPECT_EQ(n, 0);
    // A payload limit below one cell code still makes progress.
    std::vector<Packet> p = cut(cell_codes(5), 8, 12, 1);
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[4].hdr.x, 0);
    EXPECT_EQ(p[4].hdr.y, 8);
    // Width 10 is no multiple of 4.
    EXPECT_EQ(cutter.start_frame(payload, 8, 10, 8), -1);
}

TEST(FrameCutter, RandomFramesCutAtCodeBoundaries)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 40; round++) {
        // Every fourth frame a whole picture of cell codes, as frames sent
        // without replenishment are.
        const bool only_cells = round % 4 == 0;
        std::vector<unsigned char> codes;
        int cells = 0;
        // The last skip may run past the picture's 4800 cells, but no code follows it, so no
        // packet starts beyond the end.
        while (cells < 80 * 60) {
            if (!only_cells && rng() % 3 == 0) {
                int n = 1 + rng() % 128;
                // The inverse of the decoding below: a run of 1 becomes 128 and a run of 128
                // becomes 255.
                codes.push_back(static_cast<unsigned char>(127 + n));
                cells += n;
            } else {
                codes.insert(codes.end(), {static_cast<unsigned char>(rng() % 128), 1, 2, 3});
                cells++;
            }
        }
        int max_payload = 4 + rng() % 600;
        std::vector<Packet> p = cut(codes, 320, 240, max_payload);
        std::vector<unsigned char> joined;
        int cell = 0;
        for (const Packet& pk : p) {
            EXPECT_LE(static_cast<int>(pk.payload.size()), max_payload);
            // cell has been counted from the payloads already walked, so the header is checked
            // against what a decoder would have reached.
            EXPECT_EQ(pk.hdr.x, (cell % 80) * 4);
            EXPECT_EQ(pk.hdr.y, (cell / 80) * 4);
            // Whole codes only: walk the payload.
            size_t i = 0;
            while (i < pk.payload.size()) {
                if (pk.payload[i] >= 128) {
                    cell += pk.payload[i] - 127;
                    i++;
                } else {
                    cell++;
                    i += 4;
                }
            }
            // A code split between packets would carry i past the end of the payload.
            EXPECT_EQ(i, pk.payload.size());
            joined.insert(joined.end(), pk.payload.begin(), pk.payload.end());
        }
        // Nothing may be lost, repeated or reordered by the cutting.
        EXPECT_EQ(joined, codes);
        EXPECT_TRUE(p.back().last);
    }
}

}  // namespace

namespace {

// Widths from either table lead to the same size names, and a width in neither, such as 100, falls
// back to 320x240.
TEST(NachosSizes, SizeFromWidth)
{
    EXPECT_EQ(nachos_size_from_width(384), NACHOS_320X240);  // PAL table
    EXPECT_EQ(nachos_size_from_width(640), NACHOS_640X480);
    EXPECT_EQ(nachos_size_from_width(92), NACHOS_80X60);
    EXPECT_EQ(nachos_size_from_width(1536), NACHOS_1280X960);
    EXPECT_EQ(nachos_size_from_width(100), NACHOS_320X240);
    // Compared as pointers: the table in use here is the NTSC one itself.
    EXPECT_EQ(Nachos_sizes, Nachos_NTSC_sizes);
    // Every capture size is one the codec carries.
    for (int i = 0; i < 5; i++) {
        EXPECT_TRUE(cellb_size_ok(Nachos_NTSC_sizes[i][0], Nachos_NTSC_sizes[i][1])) << i;
        EXPECT_TRUE(cellb_size_ok(Nachos_PAL_sizes[i][0], Nachos_PAL_sizes[i][1])) << i;
    }
}

}  // namespace
