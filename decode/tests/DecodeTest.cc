/*
 * Drives the decoder with hand-made and random packets and checks the pixels it leaves. Codes
 * builds a payload, the Decode fixture draws it into a PictureBuffer, and GuardedTarget shows
 * writes that fall outside the picture. The later tests run the same packets through each kernel
 * of a routine and compare the buffers, then check how a level is chosen. The colour and dither
 * tables are global, so a test that depends on their contents builds them before it decodes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decode/CellbRgbTables.h"
#include "decode/DecodeCellB.h"
#include "decode/DecodeKernels.h"
#include "decode/DitherTables.h"
#include "decode/PictureBuffer.h"

namespace {

// Payload bytes in the order a sender writes them.
struct Codes {
    std::vector<unsigned char> bytes;
    // Appends a four-byte cell code, high mask byte first. The mask must not exceed 0x7FFF, since
    // a first byte of 128 or more reads as a skip.
    Codes& cell(unsigned mask, unsigned uv, unsigned yy)
    {
        bytes.insert(bytes.end(),
                     {static_cast<unsigned char>(mask >> 8), static_cast<unsigned char>(mask),
                      static_cast<unsigned char>(uv), static_cast<unsigned char>(yy)});
        return *this;
    }
    // Takes 1 to 128 cells, which become the bytes 128 to 255.
    Codes& skip(int cells)
    {
        bytes.push_back(static_cast<unsigned char>(cells + 127));
        return *this;
    }
};

uint32_t rgb(int r, int g, int b)
{
    return static_cast<uint32_t>(r | g << 8 | b << 16);
}

// The worked example's two colours: chrominance 100, luminance 0, gamma 1.5.
const uint32_t kColour0 = rgb(6, 0, 16);
// Red is in the low byte: (581 - 195) >> 4 = 24, (581 - 400) >> 4 = 11 and (581 - 39) >> 4 = 33,
// from the luminance term of Y1 and the three chrominance terms.
const uint32_t kColour1 = rgb(24, 11, 33);
// Four fill bytes of 0xA5. A drawn colour word has a zero top byte, so it cannot be mistaken for
// this.
const uint32_t kUnwritten = 0xA5A5A5A5;

class Decode : public ::testing::Test {
protected:
    void SetUp() override
    {
        build_yyrgb(1.5);
        build_uvrgb();
    }

    // A 16 x 8 picture: 4 cells to a row, 2 cell rows.
    void start(int w = 16, int h = 8)
    {
        picture = std::make_unique<PictureBuffer>(DECODE_C24, w, h);
        decoder = std::make_unique<DecodeCellB>(picture.get());
        ASSERT_EQ(decoder->set_size(w, h), 0);
        decoder->set_zoom(DECODE_1X);
        // The fill comes last because setting the zoom can resize the buffer.
        picture->fill(0xA5);
    }

    void decode(const Codes& codes, int x = 0, int y = 0)
    {
        // The header repeats the picture's own size, because a packet that names another size is
        // not drawn. This works at full size, where source and output sizes are equal.
        cellb_hdr h{7, static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                    static_cast<uint16_t>(picture->picture_width()),
                    static_cast<uint16_t>(picture->picture_height())};
        std::vector<unsigned char> copy = codes.bytes;
        decoder->decode(&h, copy.data(), static_cast<int>(copy.size()));
    }

    // Which cells were drawn, as a string of '.' and '#' row by row.
    std::string drawn_cells() const
    {
        // Only the top left pixel of each cell is looked at, and each row ends in a slash. A 16 x
        // 8 picture with just its first cell drawn gives "#.../..../".
        std::string s;
        for (int cy = 0; cy < picture->picture_height() / 4; cy++) {
            for (int cx = 0; cx < picture->picture_width() / 4; cx++)
                s += picture->word(cx * 4, cy * 4) == kUnwritten ? '.' : '#';
            s += '/';
        }
        return s;
    }

    // Declared before the decoder, so it is destroyed after it; the decoder holds a plain pointer
    // to it.
    std::unique_ptr<PictureBuffer> picture;
    std::unique_ptr<DecodeCellB> decoder;
};

TEST_F(Decode, WorkedExample)
{
    start(4, 4);
    // Only the lowest mask bit is set, so just the bottom right pixel takes the second colour.
    decode(Codes().cell(0x0001, 100, 0));
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(picture->word(x, y), x == 3 && y == 3 ? kColour1 : kColour0) << x << "," << y;
}

TEST_F(Decode, BitmaskSelectsPixelsRowByRow)
{
    start(4, 4);
    // No bit, all bits a cell code can carry, one pixel in row 0, one in row 1, and one in each
    // row on a diagonal. The top bit stays clear in all of them, so the first pixel always shows
    // the first colour.
    const unsigned masks[] = {0x0000, 0x7FFF, 0x4000, 0x0800, 0x1248};
    for (unsigned mask : masks) {
        // Without a fresh fill, pixels left by the mask before could pass for newly drawn ones.
        picture->fill(0xA5);
        decode(Codes().cell(mask, 100, 0));
        for (int bit = 15; bit >= 0; bit--) {
            // Bit 11 is the fifth pixel, 15 - 11 = 4, hence x = 0 and y = 1.
            int x = (15 - bit) % 4, y = (15 - bit) / 4;
            EXPECT_EQ(picture->word(x, y), (mask >> bit) & 1 ? kColour1 : kColour0)
                << std::hex << mask << " bit " << std::dec << bit;
        }
    }
}

TEST_F(Decode, ChannelsClampAtBothEnds)
{
    start(4, 4);
    // The brightest pair with the reddest chrominance: red overflows.
    decode(Codes().cell(0, 251, 127));
    EXPECT_EQ(picture->word(0, 0) & 0xff, 255u);
    // Blue is too large here as well; unclamped, its upper bits would spill into the top byte.
    EXPECT_EQ(picture->word(0, 0) >> 24, 0u);
    // The darkest pair with the lowest U: blue goes negative.
    decode(Codes().cell(0, 0, 0));
    EXPECT_EQ((picture->word(0, 0) >> 16) & 0xff, 0u);
    // The blue sum is 298 - 3912, and the sign bits of an unclamped negative value would fill the
    // top byte.
    EXPECT_EQ(picture->word(0, 0) >> 24, 0u);
}

TEST_F(Decode, WalkPositions)
{
    struct Case {
        const char* what;
        Codes codes;
        int x, y;
        const char* cells;
    };
    // Positions count cells from left to right and then down. With 4 cells to a row a skip of 5
    // lands at row 1, column 1, and a skip of 128 lands past the 8 cells, so the cell after it is
    // dropped.
    const Case cases[] = {
        {"only skips draw nothing", Codes().skip(3).skip(2), 0, 0, "..../..../"},
        {"last column goes on at column 0", Codes().cell(0, 100, 0).cell(0, 100, 0), 12, 0,
         "...#/#.../"},
        {"start inside a row", Codes().cell(0, 100, 0), 8, 4, "..../..#./"},
        {"skip into the next row", Codes().skip(5).cell(0, 100, 0), 0, 0, "..../.#../"},
        {"skip 128 from the start", Codes().skip(128).cell(0, 100, 0), 0, 0, "..../..../"},
        {"empty payload", Codes(), 0, 0, "..../..../"},
    };
    for (const Case& c : cases) {
        start();
        decode(c.codes, c.x, c.y);
        EXPECT_EQ(drawn_cells(), c.cells) << c.what;
    }
}

TEST_F(Decode, LongSkipCrossesSeveralRows)
{
    // 3 cells to a row: after the last cell of row 0 a skip of 128 cells
    // crosses 42 rows and lands at column 2 of row 43.
    start(12, 200);
    // The first cell is number 2 and leaves the walk at 3; 3 + 128 = 131 = 43 * 3 + 2.
    decode(Codes().cell(0, 100, 0).skip(128).cell(0, 100, 0), 8, 0);
    EXPECT_NE(picture->word(8, 0), kUnwritten);
    EXPECT_NE(picture->word(8, 4 * 43), kUnwritten);
    // Counting over the whole picture shows that the skip drew nothing on its way.
    int drawn = 0;
    for (int y = 0; y < 200; y += 4)
        for (int x = 0; x < 12; x += 4)
            drawn += picture->word(x, y) != kUnwritten;
    EXPECT_EQ(drawn, 2);
}

// A target whose buffer has guard bytes on both sides, so that any write
// outside the picture shows (and the sanitizers see reads beyond it).
class GuardedTarget : public DecodeTarget {
public:
    // A multiple of four, so that the picture behind the guard stays aligned for access by 32-bit
    // words.
    static const int kGuard = 256;
    // Inside a constructor the virtual call runs this class's own resize, which is the one wanted
    // here.
    GuardedTarget(int w, int h) { resize(w, h); }
    unsigned char* picture() override { return store_.data() + kGuard; }
    int picture_width() const override { return w_; }
    int picture_height() const override { return h_; }
    DECODE_FORMAT decode_format() const override { return DECODE_C24; }
    // Refills picture and guards alike, so earlier drawing is lost. The storage may move, so a
    // pointer taken from picture() before the call must not be used after it.
    int resize(int w, int h) override
    {
        w_ = w;
        h_ = h;
        store_.assign(static_cast<size_t>(w) * h * 4 + 2 * kGuard, 0x5A);
        return 0;
    }
    // Checks both guards in one pass, the front one from the first byte upwards and the back one
    // from the last byte downwards.
    bool guards_intact() const
    {
        size_t n = store_.size();
        for (int i = 0; i < kGuard; i++)
            if (store_[i] != 0x5A || store_[n - 1 - i] != 0x5A)
                return false;
        return true;
    }

private:
    int w_ = 0, h_ = 0;
    std::vector<unsigned char> store_;
};

// One packet and the number of cells it should leave drawn in a 16 x 8 picture.
struct BadPacket {
    const char* what;
    cellb_hdr header;
    Codes codes;
    int cells_drawn;  // -1: not counted
};

TEST(DecodeBadInput, NothingWrittenOutsideThePicture)
{
    const uint16_t W = 16, H = 8;
    Codes full;
    // Eight cells, exactly as many as the picture has.
    for (int i = 0; i < 8; i++)
        full.cell(0x1234, 100, 0);
    Codes cut = Codes().cell(0, 100, 0);
    // Three of the four bytes of a cell code, so the payload ends inside the second cell.
    cut.bytes.insert(cut.bytes.end(), {0x00, 0x01, 0x02});
    // A wrong size or a start outside the picture drops the whole packet, while codes that run off
    // the end lose only the cells that do not fit. Starting at (8, 4), column 2 of the last row,
    // two of eight cells are drawn. After a skip of 7 the last cell is drawn, and what follows
    // lies outside.
    const BadPacket cases[] = {
        {"other width", {1, 0, 0, 20, H}, full, 0},
        {"other height", {1, 0, 0, W, 12}, full, 0},
        {"x beyond the picture", {1, W, 0, W, H}, full, 0},
        {"y beyond the picture", {1, 0, H, W, H}, full, 0},
        {"x not a multiple of 4 is taken as its cell", {1, 6, 0, W, H}, Codes().cell(0, 1, 1), 1},
        {"cells run past the last row", {1, 8, 4, W, H}, full, 2},
        {"skips run past the last row",
         {1, 0, 0, W, H},
         Codes().skip(7).cell(0, 1, 1).skip(128).skip(128).cell(0, 1, 1),
         1},
        {"cell code cut short", {1, 0, 0, W, H}, cut, 1},
        {"chrominance without entry",
         {1, 0, 0, W, H},
         Codes().cell(0, 252, 9).cell(0, 253, 9).cell(0, 254, 9).cell(0, 255, 9),
         4},
    };
    for (const BadPacket& c : cases) {
        GuardedTarget target(W, H);
        DecodeCellB decoder(&target);
        ASSERT_EQ(decoder.set_size(W, H), 0);
        decoder.set_zoom(DECODE_1X);
        std::vector<unsigned char> payload = c.codes.bytes;
        cellb_hdr h = c.header;
        decoder.decode(&h, payload.data(), static_cast<int>(payload.size()));
        EXPECT_TRUE(target.guards_intact()) << c.what;
        int drawn = 0;
        // The target still holds 0x5A where nothing was drawn, so the first word of each cell
        // tells whether the cell was reached.
        const uint32_t* px = reinterpret_cast<const uint32_t*>(target.picture());
        for (int y = 0; y < H; y += 4)
            for (int x = 0; x < W; x += 4)
                drawn += px[y * W + x] != 0x5A5A5A5Au;
        EXPECT_EQ(drawn, c.cells_drawn) << c.what;
    }
}

TEST(DecodeBadInput, SizesTheCodecCannotCarryAreRefused)
{
    GuardedTarget target(16, 8);
    DecodeCellB decoder(&target);
    // Zero, not a multiple of 4, one cell more than the largest width or height, and negative.
    const int sizes[][2] = {{0, 8}, {16, 0}, {18, 8}, {16, 6}, {1540, 8}, {16, 1156}, {-4, 8}};
    for (const auto& s : sizes) {
        EXPECT_EQ(decoder.set_size(s[0], s[1]), -1) << s[0] << "x" << s[1];
        // A refused size leaves the decoder at the width it took over from the target.
        EXPECT_EQ(decoder.get_src_width(), 16);
    }
    // The limits themselves are accepted.
    EXPECT_EQ(decoder.set_size(1536, 1152), 0);
}

TEST(DecodeBadInput, BufferOfAnotherSizeIsNotWritten)
{
    // Between a size change and the zoom that resizes the window, the
    // buffer is the old one; packets of the new size must not touch it.
    GuardedTarget target(16, 8);
    DecodeCellB decoder(&target);
    decoder.set_zoom(DECODE_1X);
    ASSERT_EQ(decoder.set_size(32, 16), 0);
    // The new picture has 8 x 4 = 32 cells, and each takes four bytes; zero bytes make valid cell
    // codes.
    std::vector<unsigned char> payload(32 * 4, 0);
    cellb_hdr h{1, 0, 0, 32, 16};
    decoder.decode(&h, payload.data(), static_cast<int>(payload.size()));
    EXPECT_TRUE(target.guards_intact());
    EXPECT_EQ(target.picture()[0], 0x5A);
    // Setting the same zoom again resizes the buffer; then it is drawn.
    decoder.set_zoom(DECODE_1X);
    EXPECT_EQ(target.picture_width(), 32);
    EXPECT_EQ(target.picture_height(), 16);
    decoder.decode(&h, payload.data(), static_cast<int>(payload.size()));
    EXPECT_TRUE(target.guards_intact());
    EXPECT_NE(target.picture()[0], 0x5A);
}

TEST(DecodeBadInput, RandomPayloadsStayInside)
{
    // A fixed seed makes a failing run repeat exactly.
    std::mt19937 rng(1234);
    const int sizes[][2] = {{4, 4}, {16, 8}, {44, 12}, {320, 240}};
    for (const auto& s : sizes) {
        GuardedTarget target(s[0], s[1]);
        DecodeCellB decoder(&target);
        ASSERT_EQ(decoder.set_size(s[0], s[1]), 0);
        decoder.set_zoom(DECODE_1X);
        std::vector<unsigned char> payload(1500);
        for (int round = 0; round < 200; round++) {
            for (auto& b : payload)
                b = static_cast<unsigned char>(rng());
            // Any length from 0 to 1499, so payloads also end in the middle of a cell code.
            int length = static_cast<int>(rng() % payload.size());
            // The start may lie up to 7 pixels past the edge and need not be a multiple of 4, so
            // some packets are dropped and others rounded to a cell.
            cellb_hdr h{1, static_cast<uint16_t>(rng() % (s[0] + 8)),
                        static_cast<uint16_t>(rng() % (s[1] + 8)), static_cast<uint16_t>(s[0]),
                        static_cast<uint16_t>(s[1])};
            decoder.decode(&h, payload.data(), length);
        }
        // One check after all rounds is enough to catch a stray write from an earlier one, since
        // decoding into a buffer of the same size does not refill the guards.
        EXPECT_TRUE(target.guards_intact()) << s[0] << "x" << s[1];
    }
}

// Random packets through every instruction level of a routine, full
// size unless told, both directions: each level's picture must be the
// plain one's.
template <class Decode>
void expect_levels_agree(DECODE_FORMAT format, int levels, const uint32_t* map, Decode decode,
                         DECODE_ZOOM zoom = DECODE_1X)
{
    std::mt19937 rng(99);
    for (int mirrored = 0; mirrored < 2; mirrored++) {
        // Each level has a picture and a decoder of its own, and all of them get the same packets
        // in the same order. The pictures are declared first so that they outlive the decoders
        // pointing at them.
        std::vector<std::unique_ptr<PictureBuffer>> pictures;
        std::vector<std::unique_ptr<DecodeCellB>> decoders;
        for (int level = 0; level < levels; level++) {
            pictures.push_back(std::make_unique<PictureBuffer>(format, 64, 32));
            if (map)
                pictures.back()->set_palette(map, 256);
            decoders.push_back(std::make_unique<DecodeCellB>(pictures.back().get()));
            decoders.back()->set_zoom(zoom);
        }
        std::vector<unsigned char> payload(600);
        for (int round = 0; round < 50; round++) {
            // While codes stay aligned, every fourth byte is the first of a cell code. Taking it
            // below 160 makes four in five of them cells and the rest skips of 1 to 32 cells,
            // which gives long runs as well as gaps. A skip is one byte long and shifts the
            // alignment, so other bytes get read as first bytes too.
            for (size_t i = 0; i < payload.size(); i++)
                payload[i] = static_cast<unsigned char>(i % 4 == 0 ? rng() % 160 : rng());
            // Starts on a cell inside the picture, so no packet is dropped for its position.
            cellb_hdr h{1, static_cast<uint16_t>(4 * (rng() % 16)),
                        static_cast<uint16_t>(4 * (rng() % 8)), 64, 32};
            for (int level = 0; level < levels; level++)
                decode(*decoders[level], level, mirrored != 0, &h, payload);
            // After every packet: a later one may draw over a wrong cell.
            for (int level = 1; level < levels; level++)
                if (pictures[0]->bytes() != pictures[level]->bytes()) {
                    ADD_FAILURE() << "format " << format << " level " << level << " mirrored "
                                  << mirrored << " zoom " << zoom << " packet " << round;
                    // One failure is enough: the pictures now differ, and each later packet would
                    // most likely report it again.
                    return;
                }
        }
    }
}

TEST(DecodeVector, EveryLevelDrawsTheSame)
{
    expect_levels_agree(
        DECODE_C24, DecodeKernels::kernels(DECODE_C24), nullptr,
        [](DecodeCellB& d, int level, bool m, cellb_hdr* h, std::vector<unsigned char>& p) {
            DecodeKernels::decode_with(d, level, m, h, p.data(), static_cast<int>(p.size()));
        });
}

TEST(DecodeVector, GreyLevelsDrawTheSame)
{
    expect_levels_agree(
        DECODE_G24, DecodeKernels::kernels(DECODE_G24), nullptr,
        [](DecodeCellB& d, int level, bool m, cellb_hdr* h, std::vector<unsigned char>& p) {
            DecodeKernels::decode_with(d, level, m, h, p.data(), static_cast<int>(p.size()));
        });
}

// The formats and zooms whose kernels draw runs of cells beside the
// plain routine: the grey ramp on a palette of its own, static grey, one
// bit, half size, and 24-bit colour and grey at double size.
TEST(DecodeVector, RunKernelsDrawTheSame)
{
    // The one-bit format draws from these tables, so they must be filled before the first packet.
    DitherTables::init_monodither(1.5);
    std::mt19937 rng(5);
    // Arbitrary palette words make a kernel that stores a raw index, or maps it wrongly, differ
    // from the plain one.
    std::vector<uint32_t> map(256);
    for (uint32_t& m : map)
        m = static_cast<uint32_t>(rng());
    struct Case {
        DECODE_FORMAT f;
        DECODE_ZOOM z;
    };
    for (Case c :
         {Case{DECODE_G8, DECODE_1X}, Case{DECODE_S8, DECODE_1X}, Case{DECODE_M1, DECODE_1X},
          Case{DECODE_C24, DECODE_HX}, Case{DECODE_G24, DECODE_HX}, Case{DECODE_G8, DECODE_HX},
          Case{DECODE_S8, DECODE_HX}, Case{DECODE_C24, DECODE_2X}, Case{DECODE_G24, DECODE_2X}})
        expect_levels_agree(
            c.f, DecodeKernels::kernels(c.f, c.z), c.f == DECODE_G8 ? map.data() : nullptr,
            [](DecodeCellB& d, int level, bool m, cellb_hdr* h, std::vector<unsigned char>& p) {
                DecodeKernels::decode_with(d, level, m, h, p.data(), static_cast<int>(p.size()));
            },
            c.z);
}

TEST(DecodeVector, PaletteLevelsDrawTheSame)
{
    // Sixteen Y levels: the index sums of neighbouring pixels can carry
    // into each other, which the kernels have to reproduce; the byte-lane
    // kernel then leaves the work to the packed one. Eight levels cannot
    // carry, and every kernel runs.
    struct Case {
        int ylevels, uvlevels;
        bool lanes;
    };
    for (Case c : {Case{16, 4, false}, Case{8, 5, true}, Case{2, 2, true}}) {
        // Sized for the largest case of each kind, 16 Y levels and 5 chrominance levels.
        int yq[16], uq[5], vq[5];
        for (int i = 0; i < c.ylevels; i++)
            yq[i] = 8 + 240 * i / c.ylevels;
        // Spreads the levels evenly from -90 to 90: four give -90, -30, 30 and 90. There must be
        // at least two, or the division is by zero.
        for (int i = 0; i < c.uvlevels; i++)
            uq[i] = vq[i] = -90 + 180 * i / (c.uvlevels - 1);
        // The tables are shared, so each case rebuilds them before its decoders draw; lanes_exact
        // is read after both builders have run.
        DitherTables::init_dither(yq, c.ylevels, uq, c.uvlevels, vq, c.uvlevels);
        DitherTables::init_dither_masks();
        EXPECT_EQ(DitherTables::lanes_exact, c.lanes) << c.ylevels;
        std::mt19937 rng(7);
        std::vector<uint32_t> map(256);
        for (uint32_t& m : map)
            m = static_cast<uint32_t>(rng());
        for (DECODE_ZOOM z : {DECODE_1X, DECODE_HX, DECODE_2X})
            expect_levels_agree(
                DECODE_P8, DecodeKernels::kernels(DECODE_P8, z), map.data(),
                [](DecodeCellB& d, int level, bool m, cellb_hdr* h, std::vector<unsigned char>& p) {
                    DecodeKernels::decode_with(d, level, m, h, p.data(),
                                               static_cast<int>(p.size()));
                },
                z);
    }
}

TEST(DecodeLevel, TheEnvironmentChoosesALevelAndBadValuesAreSaidAndIgnored)
{
    // An unset or empty text gives the best level, and a level above the best is lowered to it,
    // both silently. Anything but a single digit from 0 to 3 is reported and also gives the best
    // level, even "01" and "1 ".
    struct Case {
        const char* text;
        int best, want;
        bool said;
    } cases[] = {
        {nullptr, 3, 3, false}, {"", 2, 2, false},  {"0", 3, 0, false}, {"2", 3, 2, false},
        {"3", 3, 3, false},     {"3", 1, 1, false}, {"2", 0, 0, false}, {"4", 2, 2, true},
        {"x", 3, 3, true},      {"-1", 3, 3, true}, {"1 ", 3, 3, true}, {"01", 1, 1, true},
    };
    for (const Case& c : cases) {
        // Each capture has to be closed by the matching Get call before the next round opens
        // another.
        testing::internal::CaptureStderr();
        int got = DecodeKernels::level_from(c.text, c.best);
        std::string said = testing::internal::GetCapturedStderr();
        const char* name = c.text ? c.text : "(unset)";
        EXPECT_EQ(got, c.want) << name << " best " << c.best;
        EXPECT_EQ(!said.empty(), c.said) << name << ": " << said;
        if (c.said) {
            EXPECT_NE(said.find("LUMENOVID_SIMD"), std::string::npos) << said;
        }
    }
}

// Run also with LUMENOVID_SIMD set (see the CMake file): the table holds
// the kernels of the level the variable asks for, level 0 the plain ones.
TEST(DecodeLevel, TheTableHoldsTheKernelsOfTheChosenLevel)
{
    const char* forced = std::getenv("LUMENOVID_SIMD");
    if (!forced) {
        EXPECT_EQ(DecodeKernels::level(), DecodeKernels::best_level());
    } else if (std::strcmp(forced, "0") == 0) {
        // Other forced values are not compared here, since the level they lead to depends on what
        // the machine supports.
        EXPECT_EQ(DecodeKernels::level(), SIMD_PLAIN);
    }
    // Every format and zoom: where a routine has kernels of its own, the
    // table holds the level's, and level 0 is kernel 0.
    for (DECODE_FORMAT f : {DECODE_C24, DECODE_G24, DECODE_G8, DECODE_S8, DECODE_P8, DECODE_M1}) {
        PictureBuffer picture(f, 64, 32);
        DecodeCellB d(&picture);
        for (DECODE_ZOOM z : {DECODE_QX, DECODE_HX, DECODE_1X, DECODE_2X})
            for (bool m : {false, true}) {
                DecodeCellB::Routine want =
                    DecodeKernels::for_level(f, DecodeKernels::level(), m, z);
                // The result is null where the routine has no kernels for this format and zoom;
                // there is no level to compare then.
                if (want) {
                    EXPECT_TRUE(DecodeKernels::in_use(d, m, z) == want)
                        << f << " zoom " << z << " mirrored " << m;
                }
                EXPECT_TRUE(DecodeKernels::for_level(f, SIMD_PLAIN, m, z) ==
                            DecodeKernels::kernel(f, 0, m, z))
                    << f << " zoom " << z;
            }
    }
    // Routines without kernels of their own keep their one routine.
    PictureBuffer grey(DECODE_G8, 64, 32);
    DecodeCellB g(&grey);
    // Grey ramp pictures at quarter and double size have no kernels of their own, so the table
    // must hold the plain routine in both directions.
    EXPECT_TRUE(DecodeKernels::in_use(g, false, DECODE_QX) == &DecodeCellB::decode_packet_QX_G8);
    EXPECT_TRUE(DecodeKernels::in_use(g, true, DECODE_2X) == &DecodeCellB::decode_packet_2X_G8_m);
}

}  // namespace
