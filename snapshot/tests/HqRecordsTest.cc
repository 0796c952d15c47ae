/*
 * Checks that a still cut into records comes back unchanged, and that malformed, repeated or late
 * records cannot complete a wrong picture. Collector is a real HqReassembly whose deliver keeps
 * finished frames for comparison. One parameterised suite sends whole frames through XDR, another
 * plays tables of records straight into add, and the remaining tests cover decoding limits, the
 * packet's own buffer and the stall time. Random frames use fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <rpc/rpc.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "snapshot/HqPacket.h"
#include "snapshot/HqReassembly.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Keeps what a complete frame would have shown.
class Collector : public HqReassembly {
public:
    Collector() : HqReassembly(nullptr, nullptr) {}
    ~Collector() override
    {
        for (auto& f : frames)
            std::free(f.data);
    }
    struct Frame {
        unsigned char* data;
        int w, h;
    };
    std::vector<Frame> frames;

protected:
    // The frame is the Collector's from here on; its destructor releases it with free.
    void deliver(unsigned char* f, int w, int h) override { frames.push_back({f, w, h}); }
};

Bytes random_frame(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    // Three bytes a pixel; size_t comes first so that the product is not computed in int.
    Bytes f(size_t(w) * h * 3);
    for (auto& b : f)
        b = static_cast<unsigned char>(rng());
    return f;
}

Bytes encode(HqPacket& p)
{
    Bytes out(IPacket::kBufferSize + 64);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(out.data()), static_cast<u_int>(out.size()),
                  XDR_ENCODE);
    EXPECT_TRUE(HqPacket::xdr_convert(&x, &p));
    // Cut to what was really written, so that rec.size() in the tests is the record's true length.
    out.resize(xdr_getpos(&x));
    xdr_destroy(&x);
    return out;
}

// XDR words are big-endian: the bytes 0, 0, 3, 131 read as 3 * 256 + 131 = 899.
uint32_t word(const Bytes& b, size_t i)
{
    return uint32_t(b[i * 4]) << 24 | uint32_t(b[i * 4 + 1]) << 16 | uint32_t(b[i * 4 + 2]) << 8 |
           b[i * 4 + 3];
}

// count and last follow from the chunk of 1026 bytes. NTSC is 640 * 480 * 3 = 921600 bytes: 898
// full records hold 921348, and the 899th holds the other 252. PAL is 1327104 bytes: 1293 full
// records and one of 486.
struct Standard {
    const char* name;
    int w, h;
    uint32_t count, last;
};

class StillTransfer : public ::testing::TestWithParam<Standard> {};

// A still cut as the sender cuts it, each record through its XDR form and
// decoded as the receiver decodes it, comes back byte for byte.
TEST_P(StillTransfer, RoundTripIsExactAndTheRecordLayoutIsFixed)
{
    const Standard s = GetParam();
    Bytes frame = random_frame(s.w, s.h, 7);
    Collector r;
    HqPacket out, in;
    uint32_t n = HqPacket::packets_for(frame.size());
    ASSERT_EQ(n, s.count);
    for (uint32_t i = 0; i < n; ++i) {
        out.point_at(frame.data(), s.w, s.h, i);
        Bytes rec = encode(out);
        // Record 1 is the first whose index and frame offset are not zero, and the last one is the
        // only short one, so these two show the layout.
        if (i == 1 || i == n - 1) {
            uint32_t len = i == n - 1 ? s.last : HqPacket::kChunk;
            // Six header words make 24 bytes, and the data is padded to a multiple of four: 1026
            // becomes 1028, a record of 1052 bytes, while the last NTSC record needs no padding
            // and has 276.
            ASSERT_EQ(rec.size(), 24 + (len + 3) / 4 * 4);
            EXPECT_EQ(word(rec, 0), 0u);
            EXPECT_EQ(word(rec, 1), i);
            EXPECT_EQ(word(rec, 2), s.count);
            EXPECT_EQ(word(rec, 3), uint32_t(s.w));
            EXPECT_EQ(word(rec, 4), uint32_t(s.h));
            EXPECT_EQ(word(rec, 5), len);
            EXPECT_EQ(
                std::memcmp(rec.data() + 24, frame.data() + size_t(i) * HqPacket::kChunk, len), 0);
            for (size_t k = 24 + len; k < rec.size(); ++k)
                EXPECT_EQ(rec[k], 0) << "padding";
        }
        XDR x;
        xdrmem_create(&x, reinterpret_cast<char*>(rec.data()), static_cast<u_int>(rec.size()),
                      XDR_DECODE);
        ASSERT_TRUE(HqPacket::xdr_convert(&x, &in));
        xdr_destroy(&x);
        int res = r.add(&in);
        // Freed straight after add, so the reassembly must have copied the data for the final
        // comparison to hold.
        in.xdr_free();
        ASSERT_EQ(res, i + 1 == n ? HqReassembly::COMPLETE : HqReassembly::COLLECTING) << i;
    }
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.frames[0].w, s.w);
    EXPECT_EQ(r.frames[0].h, s.h);
    EXPECT_EQ(std::memcmp(r.frames[0].data, frame.data(), frame.size()), 0);
    EXPECT_FALSE(r.collecting());
}

INSTANTIATE_TEST_SUITE_P(Standards, StillTransfer,
                         ::testing::Values(Standard{"NTSC", 640, 480, 899, 252},
                                           Standard{"PAL", 768, 576, 1294, 486}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StillRecord, DecodeRefusesOversizedDataAndLeavesNothingAllocated)
{
    // Header words, then a data length beyond the record's limit.
    Bytes rec(24 + 16, 0);
    auto put = [&](size_t i, uint32_t v) {
        rec[i * 4] = v >> 24, rec[i * 4 + 1] = v >> 16, rec[i * 4 + 2] = v >> 8, rec[i * 4 + 3] = v;
    };
    // The words are placed as in the layout checked above: count 1, width 4, height 4, then the
    // data length. The reserved word and the index stay zero.
    put(2, 1), put(3, 4), put(4, 4), put(5, IPacket::kBufferSize + 1);
    HqPacket p;
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(rec.data()), static_cast<u_int>(rec.size()),
                  XDR_DECODE);
    EXPECT_FALSE(HqPacket::xdr_convert(&x, &p));
    xdr_destroy(&x);
    EXPECT_EQ(p.data, nullptr);
    // A length that promises more than the record holds.
    put(5, 100);
    xdrmem_create(&x, reinterpret_cast<char*>(rec.data()), static_cast<u_int>(rec.size()),
                  XDR_DECODE);
    EXPECT_FALSE(HqPacket::xdr_convert(&x, &p));
    xdr_destroy(&x);
    EXPECT_EQ(p.data, nullptr);
    EXPECT_EQ(p.data_length, 0u);
}

TEST(StillRecord, EncodeIntoTheOwnBufferAndDecodeBack)
{
    // 20 * 20 * 3 is 1200 bytes, so record 1 is the last of two and carries 1200 - 1026 = 174.
    Bytes frame = random_frame(20, 20, 3);
    HqPacket p, q;
    p.point_at(frame.data(), 20, 20, 1);
    ASSERT_EQ(p.encode(), 0);
    EXPECT_EQ(p.length, 24u + 176u);  // 174 bytes padded to 176
    ASSERT_EQ(q.decode(p.buffer), 0);
    EXPECT_EQ(q.index, 1u);
    EXPECT_EQ(q.count, 2u);
    ASSERT_EQ(q.data_length, 1200u - 1026u);
    EXPECT_EQ(std::memcmp(q.data, frame.data() + 1026, q.data_length), 0);
}

// One record of a hostile sequence: fields as sent, data of len bytes
// filled with the index so that the result shows which record won.
struct Rec {
    uint32_t index, count, width, height, len;
    // What add must answer for this record at this point of the sequence.
    int expect;
};

struct Hostile {
    const char* name;
    std::vector<Rec> recs;
    // Whether exactly one frame must have been delivered by the end; otherwise none may be.
    bool complete;
};

const int I = HqReassembly::IGNORED, C = HqReassembly::COLLECTING, D = HqReassembly::COMPLETE;

// A 4 x 2 still: 24 bytes, chunks of 10, so three records, the last of 4.
std::vector<Hostile> hostile_cases()
{
    // Columns are index, count, width, height, data length and expected answer. The length of
    // record 0 sets the chunk, and the count must fit it: 24 bytes in tens need 3 records, so 2 is
    // refused. BeyondLargestCapture has a fitting count, 1537 * 1152 * 3 / 8800 rounded up to 604,
    // so that its size is the only thing to refuse. After record 0 the order is free, as
    // NotStartingAtZero shows by taking 2 before 1.
    return {
        {"Valid", {{0, 3, 4, 2, 10, C}, {1, 3, 4, 2, 10, C}, {2, 3, 4, 2, 4, D}}, true},
        {"ZeroWidth", {{0, 1, 0, 2, 10, I}}, false},
        {"ZeroHeight", {{0, 1, 4, 0, 10, I}}, false},
        {"AbsurdSize", {{0, 1, 0xffffffffu, 0xffffffffu, 8800, I}}, false},
        {"BeyondLargestCapture", {{0, 604, 1537, 1152, 8800, I}}, false},
        {"ZeroChunk", {{0, 0, 4, 2, 0, I}}, false},
        {"CountTooSmall", {{0, 2, 4, 2, 10, I}, {1, 2, 4, 2, 10, I}}, false},
        {"CountTooLarge", {{0, 1000000, 4, 2, 10, I}}, false},
        {"ChunkLargerThanFrame", {{0, 1, 4, 2, 30, I}}, false},
        {"NotStartingAtZero",
         {{1, 3, 4, 2, 10, I},
          {2, 3, 4, 2, 4, I},
          {0, 3, 4, 2, 10, C},
          {2, 3, 4, 2, 4, C},
          {1, 3, 4, 2, 10, D}},
         true},
        {"DuplicatesCannotHideAHole",
         {{0, 3, 4, 2, 10, C},
          {1, 3, 4, 2, 10, C},
          {1, 3, 4, 2, 10, I},
          {0xffffffffu, 3, 4, 2, 4, I}},
         false},
        {"IndexBeyondCount", {{0, 3, 4, 2, 10, C}, {3, 3, 4, 2, 4, I}, {7, 3, 4, 2, 10, I}}, false},
        {"OtherCountOrSizeMidFrame",
         {{0, 3, 4, 2, 10, C},
          {1, 4, 4, 2, 10, I},
          {1, 3, 2, 4, 10, I},
          {1, 3, 4, 2, 10, C},
          {2, 3, 4, 2, 4, D}},
         true},
        {"WrongLengths",
         {{0, 3, 4, 2, 10, C},
          {1, 3, 4, 2, 9, I},
          {1, 3, 4, 2, 11, I},
          {2, 3, 4, 2, 10, I},
          {2, 3, 4, 2, 3, I}},
         false},
        {"RecordZeroRestarts",
         {{0, 3, 4, 2, 10, C},
          {1, 3, 4, 2, 10, C},
          {0, 3, 4, 2, 10, C},
          {2, 3, 4, 2, 4, C},
          {1, 3, 4, 2, 10, D}},
         true},
        {"BadRecordZeroDropsTheUnfinished",
         {{0, 3, 4, 2, 10, C}, {0, 9, 4, 2, 10, I}, {1, 3, 4, 2, 10, I}, {2, 3, 4, 2, 4, I}},
         false},
        {"SingleRecord", {{0, 1, 4, 2, 24, D}}, true},
        {"NothingAfterCompletion", {{0, 1, 4, 2, 24, D}, {0xffffffffu, 1, 4, 2, 24, I}}, true},
    };
}

class HostileRecords : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileRecords, AreRefusedAndNothingIncompleteIsShown)
{
    const Hostile& h = GetParam();
    Collector r;
    HqPacket p;
    for (size_t k = 0; k < h.recs.size(); ++k) {
        const Rec& rec = h.recs[k];
        // Filled with the record's position in the table, not its index, so that two records of
        // the same index can be told apart.
        Bytes data(rec.len, static_cast<unsigned char>(k));
        p.index = rec.index;
        p.count = rec.count;
        p.width = rec.width;
        p.height = rec.height;
        p.data = data.data();
        p.data_length = rec.len;
        EXPECT_EQ(r.add(&p), rec.expect) << "record " << k;
        // The packet only borrowed the vector, which ends with this turn while p lives on.
        p.data = nullptr;
    }
    ASSERT_EQ(r.frames.size(), h.complete ? 1u : 0u);
    if (h.complete) {
        // Each byte comes from the last accepted record of its index.
        Bytes want(24);
        for (size_t k = 0; k < h.recs.size(); ++k) {
            const Rec& rec = h.recs[k];
            // Refused records must leave no trace in the picture, so they are left out of the
            // expected bytes.
            if (rec.expect == I || rec.index > 2)
                continue;
            // For RecordZeroRestarts this gives ten 2s, ten 4s and four 3s: the restarting record
            // 0, the late record 1 and record 2. The first two records of that table leave nothing
            // behind.
            std::memset(want.data() + rec.index * 10, static_cast<int>(k), rec.len);
        }
        EXPECT_EQ(Bytes(r.frames[0].data, r.frames[0].data + 24), want);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileRecords, ::testing::ValuesIn(hostile_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Sends one record of the same 4 x 2 still in three parts as the table uses, with index and length
// chosen by the caller.
void add_record(Collector& r, uint32_t index, uint32_t len, int expect)
{
    Bytes data(len, 1);
    HqPacket p;
    p.index = index;
    p.count = 3;
    p.width = 4;
    p.height = 2;
    p.data = data.data();
    p.data_length = len;
    EXPECT_EQ(expect, r.add(&p)) << "record " << index;
    p.data = nullptr;
}

// A sender that stops inside a still would hold the receiver's video
// pause for as long as it stays: only records taken keep the still alive.
TEST(StillRecord, AStillWithoutRecordsForTheStallTimeIsGivenUp)
{
    const int stall = HqReassembly::kStallMs;
    Collector r;
    EXPECT_FALSE(r.expire(HqReassembly::now_ms() + stall));  // nothing to give up
    add_record(r, 0, 10, C);
    // expire is told the time, so the test can look ahead of the clock instead of waiting.
    long long first = HqReassembly::now_ms();
    EXPECT_FALSE(r.expire(first + stall / 2));
    EXPECT_TRUE(r.collecting());
    add_record(r, 1, 10, C);
    long long second = HqReassembly::now_ms();
    // The limit is inclusive: one millisecond short of kStallMs after the last accepted record the
    // still is kept, at kStallMs it is dropped.
    EXPECT_FALSE(r.expire(second + stall - 1));
    EXPECT_TRUE(r.collecting());
    EXPECT_TRUE(r.expire(second + stall));
    EXPECT_FALSE(r.collecting());
    // What is left of it is refused; a new still starts afresh.
    add_record(r, 2, 4, I);
    add_record(r, 0, 10, C);
    add_record(r, 1, 10, C);
    add_record(r, 2, 4, D);
    // Only the second still arrives; the records taken before the stall do not count towards it.
    EXPECT_EQ(1u, r.frames.size());
}

}  // namespace
