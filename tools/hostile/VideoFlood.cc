/*
 * Each datagram starts as a header meant to pass, written into the caller's vector, and is then
 * cut, patched or followed by random bytes. next() takes the kinds in a fixed rotation, while
 * bound_case() can also be called directly for a chosen table entry. Both draw from one generator
 * state, so adding, dropping or reordering a draw changes what follows for a given seed.
 */
#include "tools/hostile/VideoFlood.h"

#include "video/VideoPacket.h"

namespace {

// Fields of both headers, by offset and width in the datagram.
struct Field {
    int offset;
    int bytes;
    uint32_t mask;   // bits of the field within its bytes
    uint32_t value;  // the value put there, already shifted into place
};

// Each field at its bounds and just beside them.
// clang-format off
const Field kBounds[] = {
    {0, 1, 0xc0, 0x00},       {0, 1, 0xc0, 0x80},       {0, 1, 0xc0, 0xc0},
    {0, 1, 0x3f, 0x3f},       {1, 1, 0x80, 0x80},       {1, 1, 0x3f, 0x00},
    {1, 1, 0x3f, 31},         {1, 1, 0x3f, 33},         {1, 1, 0x3f, 0x3f},
    {1, 1, 0x40, 0x40},       {2, 2, 0xffff, 0},        {2, 2, 0xffff, 0xffff},
    {4, 4, 0xffffffff, 0},    {4, 4, 0xffffffff, 0xffffffff},
    {8, 4, 0xffffffff, 0},    {8, 4, 0xffffffff, 1},    {8, 4, 0xffffffff, 0x7fffffff},
    {8, 4, 0xffffffff, 0x80000000},                     {8, 4, 0xffffffff, 0xffffffff},
    {12, 2, 0xffff, 1},       {12, 2, 0xffff, 2},       {12, 2, 0xffff, 316},
    {12, 2, 0xffff, 320},     {12, 2, 0xffff, 1532},    {12, 2, 0xffff, 65532},
    {12, 2, 0xffff, 65535},   {14, 2, 0xffff, 3},       {14, 2, 0xffff, 236},
    {14, 2, 0xffff, 240},     {14, 2, 0xffff, 1148},    {14, 2, 0xffff, 65535},
    {16, 2, 0xffff, 0},       {16, 2, 0xffff, 1},       {16, 2, 0xffff, 3},
    {16, 2, 0xffff, 4},       {16, 2, 0xffff, 1532},    {16, 2, 0xffff, 1536},
    {16, 2, 0xffff, 1540},    {16, 2, 0xffff, 65532},   {16, 2, 0xffff, 65535},
    {18, 2, 0xffff, 0},       {18, 2, 0xffff, 2},       {18, 2, 0xffff, 4},
    {18, 2, 0xffff, 1148},    {18, 2, 0xffff, 1152},    {18, 2, 0xffff, 1156},
    {18, 2, 0xffff, 65535},
};
// clang-format on
const int kBoundCount = sizeof kBounds / sizeof kBounds[0];

// Picture sizes that pass, smallest to largest and lopsided, one per packet.
const int kSizes[][2] = {{4, 4},     {320, 240}, {1536, 1152}, {80, 60},     {1536, 4}, {4, 1152},
                         {160, 120}, {768, 576}, {640, 480},   {1532, 1148}, {12, 8}};
const int kSizeCount = sizeof kSizes / sizeof kSizes[0];

}  // namespace

// A zero state would stay zero through the shifts and xors of random(), so seed 0 becomes 1.
VideoFlood::VideoFlood(uint32_t seed) : state_(seed ? seed : 1) {}

int VideoFlood::bound_cases()
{
    return kBoundCount;
}

uint32_t VideoFlood::random()
{
    // xorshift32: the same flood from the same seed, on every machine.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

// Keeps the first from bytes, so the header must be in place before this call. With n of 0 the
// datagram ends right there.
void VideoFlood::random_bytes(std::vector<unsigned char>* out, size_t from, size_t n)
{
    out->resize(from + n);
    for (size_t i = 0; i < n; ++i)
        (*out)[from + i] = static_cast<unsigned char>(random() >> 24);
}

// Both w and h must be at least 4: anything less makes cells zero, and the remainder below would
// divide by it.
void VideoFlood::valid_header(int w, int h, std::vector<unsigned char>* out)
{
    out->assign(VIDEO_PACKET_HEADERS, 0);
    // Braced initializers are evaluated left to right, which keeps the order of these draws fixed.
    rtp_hdr rh = {VIDEO_VERSION,
                  0,
                  0,
                  static_cast<uint8_t>(random() & 1),
                  VIDEO_FORMAT_CELLB,
                  static_cast<uint16_t>(count_),
                  random()};
    int cells = (w / 4) * (h / 4);
    // Picks a cell inside the picture and turns it into pixel positions. For 320 x 240 there are
    // 80 * 60 = 4800 cells, and the last, 4799, gives x = 79 * 4 = 316 and y = 59 * 4 = 236.
    int cell = static_cast<int>(random() % static_cast<uint32_t>(cells));
    cellb_hdr ch = {random() % 64, static_cast<uint16_t>(cell % (w / 4) * 4),
                    static_cast<uint16_t>(cell / (w / 4) * 4), static_cast<uint16_t>(w),
                    static_cast<uint16_t>(h)};
    put_rtp_hdr(rh, out->data());
    put_cellb_hdr(ch, out->data() + VIDEO_HDR_SIZE);
}

void VideoFlood::bound_case(int i, int n, std::vector<unsigned char>* out)
{
    valid_header(320, 240, out);
    const Field& f = kBounds[i % kBoundCount];
    unsigned char* p = out->data() + f.offset;
    uint32_t word = 0;
    for (int b = 0; b < f.bytes; ++b)
        word = word << 8 | p[b];
    // Only the masked bits change, so fields sharing a byte keep their valid values. The bytes go
    // back high first: 316 at offset 12 is stored as 0x01, 0x3c.
    word = (word & ~f.mask) | (f.value & f.mask);
    for (int b = f.bytes - 1; b >= 0; --b, word >>= 8)
        p[b] = static_cast<unsigned char>(word);
    // Comes after the patch because resizing may move the buffer and leave p dangling.
    random_bytes(out, VIDEO_PACKET_HEADERS, static_cast<size_t>(n));
}

VideoFlood::Kind VideoFlood::next(std::vector<unsigned char>* out)
{
    // count_ moves on before a header is built, so the first datagram carries 1 if it has a
    // header.
    Kind k = static_cast<Kind>(count_++ % KINDS);
    switch (k) {
    case EMPTY:
        out->clear();
        break;
    case TRUNCATED:
        // A valid start cut anywhere inside the headers.
        valid_header(320, 240, out);
        out->resize(random() % VIDEO_PACKET_HEADERS);
        break;
    case OVERSIZED:
        valid_header(320, 240, out);
        // The header length cancels out: totals run from VIDEO_MAX_PACKET + 1 to kMaxOversized.
        random_bytes(out, VIDEO_PACKET_HEADERS,
                     VIDEO_MAX_PACKET - VIDEO_PACKET_HEADERS + 1 +
                         random() % (kMaxOversized - VIDEO_MAX_PACKET));
        break;
    case FIELD_BOUND:
        // bound_ advances once per rotation, so covering the table takes KINDS * bound_cases()
        // calls.
        bound_case(bound_++, static_cast<int>(random() % 1439), out);
        break;
    case SIZE_FLIP: {
        const int* s = kSizes[size_++ % kSizeCount];
        valid_header(s[0], s[1], out);
        random_bytes(out, VIDEO_PACKET_HEADERS, random() % 1439);
        break;
    }
    default:
        valid_header(320, 240, out);
        random_bytes(out, VIDEO_PACKET_HEADERS, random() % (VIDEO_MAX_PACKET - 19));
        break;
    }
    return k;
}
