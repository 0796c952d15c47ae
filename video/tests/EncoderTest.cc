/*
 * Tests the CellB encoder by sending pictures through it and back through the real decoder. A
 * picture becomes packed YUV, CellbEncoder turns it into codes, and Decoded plays those codes into
 * a picture that is compared by bytes or by luminance PSNR. Some tests look at the codes
 * themselves, or run the plain and the vector kernels on the same input and demand equal output.
 * Others cut frames into packets, then reorder or drop them, or follow conditional replenishment
 * over several frames. Random input comes from fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "decode/CellB_uvtable.h"
#include "decode/CellB_yytable.h"
#include "decode/CellbRgbTables.h"
#include "decode/DecodeCellB.h"
#include "decode/PictureBuffer.h"
#include "tools/cellb/JpegPhoto.h"
#include "tools/cellb/YuvConvert.h"
#include "video/CellbEncoder.h"
#include "video/CellbFrameCutter.h"

namespace {

// A picture of three bytes per pixel, Y, U, V, rows one after the other, starting as mid grey. In
// a picture 4 wide, pixel (1, 2) begins at byte (2 * 4 + 1) * 3 = 27. set does not check its
// coordinates.
struct Yuv {
    int w, h;
    std::vector<unsigned char> p;
    Yuv(int w_, int h_) : w(w_), h(h_), p(static_cast<size_t>(w_) * h_ * 3, 128) {}
    void set(int x, int y, int Y, int U, int V)
    {
        unsigned char* q = &p[(static_cast<size_t>(y) * w + x) * 3];
        q[0] = static_cast<unsigned char>(Y);
        q[1] = static_cast<unsigned char>(U);
        q[2] = static_cast<unsigned char>(V);
    }
};

Yuv from_rgb(const RgbPicture& rgb)
{
    Yuv out(rgb.width, rgb.height);
    rgb_to_yuv(rgb, &out.p);
    return out;
}

// Sharp-edged shapes on smooth ramps, in colour.
RgbPicture synthetic_pattern(int w, int h)
{
    RgbPicture pic;
    pic.width = w;
    pic.height = h;
    pic.rgb.resize(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char* q = &pic.rgb[(static_cast<size_t>(y) * w + x) * 3];
            int r = x * 255 / w, g = y * 255 / h, b = 128;
            // Later shapes paint over earlier ones. At 320x240 the disc has radius 60 around (160,
            // 120), the block covers x 41 to 105 and y 31 to 119 and cuts into the disc, and the
            // wedge covers part of the disc's lower side.
            double dx = x - w / 2.0, dy = y - h / 2.0;
            if (dx * dx + dy * dy < (h / 4.0) * (h / 4.0))
                r = 230, g = 40, b = 40;  // a red disc
            if (x > w / 8 && x < w / 3 && y > h / 8 && y < h / 2)
                r = g = b = 20;  // a black block
            if (x + y > w && x - y < w / 2)
                r = g = b = 235;  // a white wedge with a diagonal edge
            q[0] = static_cast<unsigned char>(r);
            q[1] = static_cast<unsigned char>(g);
            q[2] = static_cast<unsigned char>(b);
        }
    return pic;
}

struct Decoded {
    // picture has to be declared before decoder: members are built in this order, and the decoder
    // is given the picture's address.
    PictureBuffer picture;
    DecodeCellB decoder;
    Decoded(int w, int h) : picture(DECODE_C24, w, h), decoder(&picture)
    {
        decoder.set_size(w, h);
        decoder.set_zoom(DECODE_1X);
    }
    // Decodes n bytes of codes with the first cell at pixel (x, y). The defaults suit a whole
    // frame, and n may be 0, as it is for a replenished frame in which nothing changed.
    void payload(const unsigned char* codes, int n, int x = 0, int y = 0)
    {
        cellb_hdr h{1, static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                    static_cast<uint16_t>(picture.picture_width()),
                    static_cast<uint16_t>(picture.picture_height())};
        // decode is handed a writable buffer, while the encoder's codes are const, so it gets a
        // copy.
        std::vector<unsigned char> copy(codes, codes + n);
        decoder.decode(&h, copy.data(), n);
    }
    RgbPicture rgb() const
    {
        RgbPicture out;
        c24_to_rgb(picture, &out);
        return out;
    }
};

class Encoder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The codec is measured without display gamma, as it was encoded.
        build_yyrgb(1.0);
        build_uvrgb();
    }
    // The table is not tied to one decoder, so it is built again with 1.5 for tests that run later
    // in the same process.
    void TearDown() override { build_yyrgb(1.5); }

    // Encodes rgb as one whole frame, decodes it and returns the luminance PSNR against the
    // original. Both sides must be multiples of 4. The checks are EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    double psnr_of(const RgbPicture& rgb, int quality = 75)
    {
        Yuv yuv = from_rgb(rgb);
        CellbEncoder enc;
        EXPECT_EQ(enc.set_size(rgb.width, rgb.height), 0);
        enc.set_quality(quality);
        int n = enc.encode(yuv.p.data());
        // Each cell of 4x4 pixels takes 4 bytes, hence a quarter of a byte per pixel: 320x240
        // gives 19200.
        EXPECT_EQ(n, rgb.width * rgb.height / 4);
        Decoded d(rgb.width, rgb.height);
        d.payload(enc.codes(), n);
        return luma_psnr(rgb, d.rgb());
    }
};

TEST_F(Encoder, FlatCellsAtCodebookValuesComeBackExactly)
{
    // (luminance, chrominance code): ends of the luminance range and one
    // that only a swapped pair offers as Y0.
    const int cases[][2] = {{16, 0}, {0x60, 100}, {0xE0, 251}, {0xF0, 175}, {0xE8, 80}, {0xA8, 42}};
    for (const auto& c : cases) {
        Yuv yuv(4, 4);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                yuv.set(x, y, c[0], cellb_u(c[1]), cellb_v(c[1]));
        // U and V are taken from the codebook entry itself, so the encoder has an exact match to
        // find and must return the same index.
        CellbEncoder enc;
        ASSERT_EQ(enc.set_size(4, 4), 0);
        ASSERT_EQ(enc.encode(yuv.p.data()), 4);
        const unsigned char* code = enc.codes();
        // Bytes 0 and 1 are the mask, byte 2 the chrominance index and byte 3 the index of the
        // luminance pair. A flat cell needs no mask bit, so its level has to be the pair's first
        // value.
        EXPECT_EQ(code[0], 0) << c[0];
        EXPECT_EQ(code[1], 0) << c[0];
        EXPECT_EQ(code[2], c[1]) << c[0];
        EXPECT_EQ(cellb_y0(code[3]), c[0]) << c[0];
    }
}

TEST_F(Encoder, TwoLevelCellsKeepTopLeftDark)
{
    // Left half 0x30, right half 0x90: the pair 0x3090 with the right
    // columns set; mirrored, the mask is inverted onto the swapped pair.
    for (int bright_left = 0; bright_left < 2; bright_left++) {
        Yuv yuv(4, 4);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                yuv.set(x, y, (x < 2) == (bright_left == 1) ? 0x90 : 0x30, 128, 128);
        CellbEncoder enc;
        ASSERT_EQ(enc.set_size(4, 4), 0);
        enc.encode(yuv.p.data());
        const unsigned char* code = enc.codes();
        // Each row has four mask bits, 0011 when the right half is set, which makes 0x3333. A
        // bright left half would give 0xCCCC with the top bit set, so the encoder inverts it to
        // 0x3333 and swaps the pair to 0x9030.
        EXPECT_EQ(code[0] << 8 | code[1], 0x3333) << bright_left;
        EXPECT_EQ(CellB_yytable[code[3]], bright_left ? 0x9030 : 0x3090) << bright_left;
    }
}

TEST_F(Encoder, CodesAreValidAndKernelsAgree)
{
    std::mt19937 rng(3);
    // Rows of 1, 5, 16, 20, 23 and 33 cells: whole groups of eight, and
    // tails of each kind.
    const int sizes[][2] = {{4, 4}, {20, 8}, {64, 16}, {80, 12}, {92, 8}, {132, 12}};
    for (const auto& s : sizes) {
        Yuv yuv(s[0], s[1]);
        for (auto& b : yuv.p)
            b = static_cast<unsigned char>(rng());
        int cells = s[0] * s[1] / 16;
        std::vector<unsigned char> plain(cells * 4), vec(cells * 4);
        // With 0 and with 12 the kernels must take the same decisions about flat cells, so both
        // values are run on the same noise.
        for (int flat_below : {0, 12}) {
            CellbEncoder::encode_cells(yuv.p.data(), s[0] * 3, s[0] / 4, s[1] / 4, flat_below,
                                       plain.data(), false);
            CellbEncoder::encode_cells(yuv.p.data(), s[0] * 3, s[0] / 4, s[1] / 4, flat_below,
                                       vec.data(), true);
            EXPECT_EQ(plain, vec) << s[0] << "x" << s[1];
            for (int i = 0; i < cells; i++) {
                // A first byte of 128 or more would be read as a skip code instead of a mask.
                EXPECT_LT(plain[4 * i], 128) << i;
                EXPECT_LT(plain[4 * i + 2], CELLB_UV_ENTRIES) << i;
            }
        }
    }
}

TEST_F(Encoder, PhotographAbove30dB)
{
    RgbPicture photo;
    std::string error;
    ASSERT_EQ(load_jpeg(kPhotoPath, &photo, &error), 0) << error;
    // The photograph is encoded at its own size, and set_size refuses sides that are not multiples
    // of 4.
    ASSERT_EQ(photo.width % 4, 0);
    ASSERT_EQ(photo.height % 4, 0);
    double psnr = psnr_of(photo);
    EXPECT_GE(psnr, 30.0);
    RecordProperty("luma_psnr_photo", std::to_string(psnr));
    // The quality setting trades detail: lower quality, lower fidelity.
    EXPECT_LT(psnr_of(photo, 0), psnr);
}

TEST_F(Encoder, SyntheticEdgesAbove30dB)
{
    double psnr = psnr_of(synthetic_pattern(320, 240));
    EXPECT_GE(psnr, 30.0);
    RecordProperty("luma_psnr_pattern", std::to_string(psnr));
}

struct Cut {
    cellb_hdr hdr;
    std::vector<unsigned char> payload;
};

// Cuts the encoder's current frame into packets of at most max_payload bytes, in sending order.
// The loop runs before last is tested, so even an empty frame yields one entry.
std::vector<Cut> cut_frame(const CellbEncoder& enc, int max_payload)
{
    CellbFrameCutter cutter;
    cutter.start_frame(enc.codes(), enc.length(), enc.width(), enc.height());
    std::vector<Cut> out;
    int last = 0;
    while (!last) {
        Cut c;
        c.payload.resize(max_payload);
        int n;
        last = cutter.encode_cellb_packet(1, &c.hdr, c.payload.data(), &n, max_payload);
        // The buffer is offered at full size and then trimmed to the bytes the cutter wrote, so
        // payload.size() is the packet's length.
        c.payload.resize(n);
        out.push_back(c);
    }
    return out;
}

TEST_F(Encoder, PacketsDecodeInAnyOrderAndLossStaysLocal)
{
    RgbPicture photo;
    std::string error;
    ASSERT_EQ(load_jpeg(kPhotoPath, &photo, &error), 0) << error;
    RgbPicture pic = resample(photo, 320, 240);
    Yuv yuv = from_rgb(pic);
    CellbEncoder enc;
    ASSERT_EQ(enc.set_size(320, 240), 0);
    enc.encode(yuv.p.data());
    Decoded whole(320, 240);
    whole.payload(enc.codes(), enc.length());

    std::vector<Cut> packets = cut_frame(enc, 1438);
    // The loss test below drops packet 2 and reads the header of packet 3, so at least four are
    // needed. The 19200 bytes of this frame make no fewer than 14.
    ASSERT_GT(packets.size(), 3u);
    std::mt19937 rng(8);
    std::shuffle(packets.begin(), packets.end(), rng);
    Decoded shuffled(320, 240);
    for (const Cut& c : packets)
        shuffled.payload(c.payload.data(), static_cast<int>(c.payload.size()), c.hdr.x, c.hdr.y);
    // Every packet carries its own position, so the order of arrival must not change a single byte
    // of the picture.
    EXPECT_EQ(shuffled.picture.bytes(), whole.picture.bytes());

    // Without one packet, its cells keep what was there before.
    std::vector<Cut> ordered = cut_frame(enc, 1438);
    const size_t lost = 2;
    // Turns a packet's pixel position into a cell number, with 80 cells to a row: x 40, y 8 gives
    // 2 * 80 + 10 = 170. The lost cells run from first up to, but not including, the first cell of
    // the next packet.
    int first = ordered[lost].hdr.y / 4 * 80 + ordered[lost].hdr.x / 4;
    int end = ordered[lost + 1].hdr.y / 4 * 80 + ordered[lost + 1].hdr.x / 4;
    Decoded partial(320, 240);
    // The fill marks pixels that no packet has written; they read back as 0xA5A5A5A5.
    partial.picture.fill(0xA5);
    for (size_t i = 0; i < ordered.size(); i++)
        if (i != lost)
            partial.payload(ordered[i].payload.data(), static_cast<int>(ordered[i].payload.size()),
                            ordered[i].hdr.x, ordered[i].hdr.y);
    for (int cell = 0; cell < 80 * 60; cell++) {
        int x = cell % 80 * 4, y = cell / 80 * 4;
        bool in_lost = cell >= first && cell < end;
        for (int py = y; py < y + 4; py++)
            for (int px = x; px < x + 4; px++) {
                uint32_t got = partial.picture.word(px, py);
                if (in_lost)
                    ASSERT_EQ(got, 0xA5A5A5A5u) << cell;
                else
                    ASSERT_EQ(got, whole.picture.word(px, py)) << cell;
            }
    }
}

TEST_F(Encoder, ConditionalReplenishment)
{
    RgbPicture photo;
    std::string error;
    ASSERT_EQ(load_jpeg(kPhotoPath, &photo, &error), 0) << error;
    RgbPicture pic = resample(photo, 160, 120);
    Yuv still = from_rgb(pic);
    // The same scene with a bright square moved in.
    Yuv moved = still;
    // The square lies on the cell grid and covers 8 by 5 cells. At 4 bytes each that is 160 bytes
    // plus skips, well below the limit of 1200 checked further down.
    for (int y = 40; y < 60; y++)
        for (int x = 40; x < 72; x++)
            moved.set(x, y, 220, 128, 128);

    CellbEncoder enc;
    ASSERT_EQ(enc.set_size(160, 120), 0);
    enc.set_replenish(true);
    // With an interval of 4, frames 0 and 4 are whole and the three between them carry only
    // changes.
    enc.set_refresh_interval(4);
    Decoded receiver(160, 120);
    Decoded late(160, 120);  // joins with the second frame
    late.picture.fill(0);

    const int whole = 160 * 120 / 4;
    std::vector<int> lengths;
    const Yuv* frames[] = {&still, &still, &moved, &moved, &moved};
    for (int f = 0; f < 5; f++) {
        int n = enc.encode(frames[f]->p.data());
        lengths.push_back(n);
        receiver.payload(enc.codes(), n);
        if (f >= 1)
            late.payload(enc.codes(), n);
    }
    EXPECT_EQ(lengths[0], whole);
    EXPECT_EQ(lengths[1], 0);  // nothing changed, nothing sent
    EXPECT_GT(lengths[2], 0);
    EXPECT_LT(lengths[2], whole / 4);  // only the square's cells and skips
    EXPECT_EQ(lengths[3], 0);
    EXPECT_EQ(lengths[4], whole);  // the periodic refresh

    // The receiver shows the moved square as well as a whole frame would.
    CellbEncoder intra;
    intra.set_size(160, 120);
    intra.encode(moved.p.data());
    Decoded reference(160, 120);
    reference.payload(intra.codes(), intra.length());
    RgbPicture moved_rgb = reference.rgb();
    // The late receiver missed frame 0, so only the refresh in frame 4 can have made the two
    // pictures equal.
    EXPECT_EQ(late.picture.bytes(), receiver.picture.bytes());
    EXPECT_GE(luma_psnr(moved_rgb, receiver.rgb()), 30.0);
}

// A talking head: the photograph with sensor noise on every pixel and a
// mouth that changes every frame.
std::vector<Yuv> talking_head(int w, int h, int frames)
{
    RgbPicture photo;
    std::string error;
    EXPECT_EQ(load_jpeg(kPhotoPath, &photo, &error), 0) << error;
    Yuv base = from_rgb(resample(photo, w, h));
    std::mt19937 rng(5);
    std::vector<Yuv> out;
    for (int f = 0; f < frames; f++) {
        // Noise is added to a fresh copy of the base each time, so it does not build up from frame
        // to frame.
        Yuv yuv = base;
        for (size_t i = 0; i < yuv.p.size(); i++) {
            int spread = i % 3 == 0 ? 5 : 3;  // less noise in the chrominance
            // A spread of 5 gives -2 to 2 for Y, and 3 gives -1 to 1 for U and V. The cast comes
            // before the subtraction because rng() is unsigned and would wrap below zero.
            int noise = static_cast<int>(rng() % spread) - spread / 2;
            yuv.p[i] = static_cast<unsigned char>(std::clamp(yuv.p[i] + noise, 0, 255));
        }
        // At 320x240 the mouth covers x 144 to 175 and y 160 to 175. The limits keep it inside
        // small pictures: at 20x8 it fills the full width of rows 5 to 7.
        for (int y = h * 2 / 3; y < std::min(h, h * 2 / 3 + 16); y++)
            for (int x = std::max(0, w / 2 - 16); x < std::min(w, w / 2 + 16); x++)
                yuv.set(x, y, ((x + f * 3) * 37 + y * 11) & 255, 128, 128);
        out.push_back(yuv);
    }
    return out;
}

TEST_F(Encoder, StillSceneSendsFewBytesAndEveryReceiverIsWholeAfterARefresh)
{
    const int w = 320, h = 240, interval = 30, frames = 2 * interval;
    std::vector<Yuv> scene = talking_head(w, h, frames);
    CellbEncoder enc;
    ASSERT_EQ(enc.set_size(w, h), 0);
    enc.set_replenish(true);
    enc.set_refresh_interval(interval);
    // One receiver sees every packet, one joins late, one loses a packet
    // of the first whole picture.
    Decoded all(w, h), late(w, h), lossy(w, h);
    late.picture.fill(0xA5);
    const int whole = w * h / 4;
    long bytes = 0;
    int since_whole = 0;
    for (int f = 0; f < frames; f++) {
        int n = enc.encode(scene[f].p.data());
        bytes += n;
        // Counts the frames since the last whole one, recognised by its length. It has to stay
        // below the interval, or a receiver could wait longer than promised for a complete
        // picture.
        since_whole = n == whole ? 0 : since_whole + 1;
        EXPECT_LT(since_whole, interval) << f;
        std::vector<Cut> packets = cut_frame(enc, 1438);
        for (size_t i = 0; i < packets.size(); i++) {
            const Cut& c = packets[i];
            const int length = static_cast<int>(c.payload.size());
            all.payload(c.payload.data(), length, c.hdr.x, c.hdr.y);
            if (f >= 7)
                late.payload(c.payload.data(), length, c.hdr.x, c.hdr.y);
            // Leaves out packet 2 of frame 0 only; later changes still arrive, but cells that stay
            // still remain wrong until the refresh.
            if (f != 0 || i != 2)
                lossy.payload(c.payload.data(), length, c.hdr.x, c.hdr.y);
        }
        // Just before the refresh both damaged receivers must still differ; otherwise the equality
        // demanded from frame 30 on would prove nothing.
        if (f == interval - 1) {
            EXPECT_NE(late.picture.bytes(), all.picture.bytes());
            EXPECT_NE(lossy.picture.bytes(), all.picture.bytes());
        }
        if (f >= interval) {
            ASSERT_EQ(late.picture.bytes(), all.picture.bytes()) << f;
            ASSERT_EQ(lossy.picture.bytes(), all.picture.bytes()) << f;
        }
    }
    // Sixty whole frames would be 1152000 bytes, so at most 57600 may be sent. The whole pictures
    // at frames 0 and 30 take 38400 of these, which leaves about 330 bytes for each of the other
    // 58.
    EXPECT_GE(static_cast<double>(whole) * frames / static_cast<double>(bytes), 20.0);
    // What the receivers show stays close to the scene.
    CellbEncoder intra;
    intra.set_size(w, h);
    intra.encode(scene.back().p.data());
    Decoded fresh(w, h);
    fresh.payload(intra.codes(), intra.length());
    EXPECT_GE(luma_psnr(fresh.rgb(), all.rgb()), 30.0);
}

TEST_F(Encoder, ReplenishingKernelsAgree)
{
    // Rows of 5, 8, 20, 23 and 33 cells: too short for a group, whole
    // groups, four cells over, and tails that overlap the cells before.
    const int sizes[][2] = {{20, 8}, {32, 8}, {80, 12}, {92, 8}, {132, 12}};
    for (const auto& s : sizes) {
        std::vector<Yuv> scene = talking_head(s[0], s[1], 6);
        // Frames that also change a few cells a lot.
        std::mt19937 rng(9);
        for (Yuv& yuv : scene)
            for (int k = 0; k < 20; k++)
                yuv.p[rng() % yuv.p.size()] = static_cast<unsigned char>(rng());
        const int cpr = s[0] / 4, rows = s[1] / 4, cells = cpr * rows;
        // Each kernel keeps its own reference from frame to frame, so a difference that first
        // shows up only in the reference can still surface in the codes of a later frame.
        std::vector<unsigned char> ref[2], codes[2], changed[2];
        for (int k = 0; k < 2; k++)
            ref[k].assign(CellbEncoder::ref_bytes(cpr, rows), 0);
        int sent = 0;
        for (size_t f = 0; f < scene.size(); f++)
            for (int k = 0; k < 2; k++) {
                codes[k].assign(cells * 4, 0);
                changed[k].assign(cells, 0);
                CellbEncoder::replenish_cells(scene[f].p.data(), s[0] * 3, cpr, rows, 4, 32, 16,
                                              f == 0, ref[k].data(), codes[k].data(),
                                              changed[k].data(), k == 1);
                // The comparison waits for k == 1, when both kernels have finished the same frame.
                if (k == 1) {
                    EXPECT_EQ(codes[0], codes[1]) << s[0] << "x" << s[1] << " frame " << f;
                    EXPECT_EQ(changed[0], changed[1]) << s[0] << "x" << s[1] << " frame " << f;
                    if (f > 0)
                        sent +=
                            static_cast<int>(std::count(changed[0].begin(), changed[0].end(), 1));
                    else
                        EXPECT_EQ(std::count(changed[0].begin(), changed[0].end(), 1), cells);
                }
            }
        // Some cells are sent again, and not every one every frame.
        EXPECT_GT(sent, 0) << s[0];
        // Five frames follow the first, so cells * 5 would mean that every cell was sent every
        // time.
        EXPECT_LT(sent, cells * 5) << s[0];
    }
}

TEST_F(Encoder, LowerQualitySendsFewerBytesOfANoisyScene)
{
    RgbPicture photo;
    std::string error;
    ASSERT_EQ(load_jpeg(kPhotoPath, &photo, &error), 0) << error;
    Yuv a = from_rgb(resample(photo, 160, 120));
    Yuv b = a;
    std::mt19937 rng(11);
    // Steps over the Y bytes only, adding -4 to 4, so the two pictures differ in luminance alone.
    for (size_t i = 0; i < b.p.size(); i += 3)
        b.p[i] = static_cast<unsigned char>(
            std::clamp(b.p[i] + static_cast<int>(rng() % 9) - 4, 0, 255));
    int bytes[2];
    const int qualities[2] = {100, 20};
    for (int i = 0; i < 2; i++) {
        CellbEncoder enc;
        enc.set_size(160, 120);
        enc.set_quality(qualities[i]);
        enc.set_replenish(true);
        enc.encode(a.p.data());
        // The first encode only fills the reference with a whole picture; the length kept is that
        // of the second, which holds just the cells judged to have changed.
        bytes[i] = enc.encode(b.p.data());
    }
    EXPECT_LT(bytes[1], bytes[0]);
    EXPECT_GT(bytes[0], 0);
}

TEST_F(Encoder, RefusesSizesTheCodecCannotCarry)
{
    CellbEncoder enc;
    // Before any size has been accepted, encode must fail without touching the picture pointer.
    EXPECT_EQ(enc.encode(nullptr), -1);
    // Zero sides, sides that are not multiples of 4, and sizes one cell past the limit in either
    // direction. The limit itself, 1536x1152, is accepted below.
    const int sizes[][2] = {{0, 4}, {4, 0}, {6, 4}, {4, 10}, {1540, 1152}, {1536, 1156}};
    for (const auto& s : sizes)
        EXPECT_EQ(enc.set_size(s[0], s[1]), -1) << s[0] << "x" << s[1];
    EXPECT_EQ(enc.set_size(1536, 1152), 0);
}

}  // namespace
