// Every routine of the decoder family against the pixel-by-pixel model,
// on plain buffers, and the rules the model does not show on its own.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "decode/CellB_yytable.h"
#include "decode/CellbRgbTables.h"
#include "decode/DecodeCellB.h"
#include "decode/DitherTables.h"
#include "decode/PictureBuffer.h"
#include "decode/tests/CellbReference.h"

namespace {

const unsigned char kSentinel = 0xA5;

void build_tables()
{
    static const int yq[8] = {21, 51, 81, 111, 141, 171, 201, 231};
    static const int uvq[5] = {-100, -50, 0, 50, 100};
    build_yyrgb(1.5);
    build_uvrgb();
    DitherTables::init_dither(yq, 8, uvq, 5, uvq, 5);
    DitherTables::init_dither_masks();
    DitherTables::init_monodither(1.5);
}

// A palette whose pixels differ from their indices, with high bits set
// that a byte-wide routine must drop.
struct Palette {
    uint32_t map[256];
    Palette()
    {
        for (int i = 0; i < 256; i++)
            map[i] = 0x1200u | ((i * 7 + 3) & 0xff);
    }
};
const Palette palette;

// The buffer's raw value at (x, y).
uint32_t raw(const PictureBuffer& p, int x, int y)
{
    const unsigned char* b = p.bytes().data();
    const int w = p.picture_width();
    switch (p.decode_format()) {
    case DECODE_C24:
    case DECODE_G24:
        return p.word(x, y);
    case DECODE_M1:
        return (b[y * ((w + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
    default:
        return b[y * w + x];
    }
}

// The raw value the model's value should be written as; the sentinel's
// where nothing is drawn.
uint32_t expected_raw(DECODE_FORMAT f, int value, int x)
{
    if (value < 0) {
        if (f == DECODE_C24 || f == DECODE_G24)
            return 0xA5A5A5A5u;
        if (f == DECODE_M1)
            return (kSentinel >> (7 - x % 8)) & 1;
        return kSentinel;
    }
    switch (f) {
    case DECODE_G24:
        return static_cast<uint32_t>(value) * 0x010101u;
    case DECODE_G8:
    case DECODE_P8:
        return palette.map[value] & 0xff;
    default:
        return static_cast<uint32_t>(value);
    }
}

std::vector<unsigned char> random_payload(std::mt19937& rng, int codes)
{
    std::vector<unsigned char> p;
    for (int i = 0; i < codes; i++) {
        if (rng() % 5 == 0) {
            p.push_back(static_cast<unsigned char>(128 + rng() % 4));
        } else {
            p.push_back(static_cast<unsigned char>(rng() % 128));
            for (int k = 0; k < 3; k++)
                p.push_back(static_cast<unsigned char>(rng()));
        }
    }
    return p;
}

struct Layout {
    DECODE_FORMAT format;
    int zoom;
    int mirror;
};

std::vector<Layout> every_routine()
{
    std::vector<Layout> all;
    for (DECODE_FORMAT f : {DECODE_C24, DECODE_G24, DECODE_G8, DECODE_S8, DECODE_P8})
        for (int z = 0; z < 4; z++)
            for (int m = 0; m < 2; m++)
                all.push_back({f, z, m});
    all.push_back({DECODE_M1, DECODE_1X, 0});
    all.push_back({DECODE_M1, DECODE_1X, 1});
    return all;
}

class Family : public ::testing::Test {
protected:
    void SetUp() override { build_tables(); }

    // Decodes into a sentinel-filled buffer of the layout's format.
    void start(const Layout& l, int w, int h, int colours = 128)
    {
        picture = std::make_unique<PictureBuffer>(l.format, w, h);
        picture->set_palette(palette.map, colours);
        decoder = std::make_unique<DecodeCellB>(picture.get());
        ASSERT_EQ(decoder->set_size(w, h), 0);
        ASSERT_TRUE(decoder->zoom_available(l.zoom));
        decoder->set_zoom(static_cast<DECODE_ZOOM>(l.zoom));
        decoder->set_mirror(l.mirror);
        picture->fill(kSentinel);
    }
    void decode(std::vector<unsigned char> payload, int x, int y)
    {
        cellb_hdr h{1, static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                    static_cast<uint16_t>(decoder->get_src_width()),
                    static_cast<uint16_t>(decoder->get_src_height())};
        decoder->decode(&h, payload.data(), static_cast<int>(payload.size()));
    }

    std::unique_ptr<PictureBuffer> picture;
    std::unique_ptr<DecodeCellB> decoder;
};

TEST_F(Family, EveryRoutineDrawsWhatTheModelSays)
{
    std::mt19937 rng(7);
    // 20 pixels wide: a one-bit row of 3 bytes whose last holds one cell.
    const int sizes[][2] = {{16, 8}, {20, 12}, {24, 8}};
    for (const Layout& l : every_routine())
        for (const auto& size : sizes)
            for (int round = 0; round < 6; round++) {
                const int w = size[0], h = size[1];
                start(l, w, h);
                CellbReference ref{l.format, l.zoom, l.mirror, w, h, decoder->get_gray_shift()};
                std::vector<unsigned char> p = random_payload(rng, 3 + round * 3);
                int x = static_cast<int>(rng() % (w / 4)) * 4,
                    y = static_cast<int>(rng() % (h / 4)) * 4;
                decode(p, x, y);
                std::vector<int> want = ref.decode(p.data(), static_cast<int>(p.size()), x, y);
                ASSERT_EQ(picture->picture_width(), ref.out_width());
                int wrong = 0;
                for (int oy = 0; oy < ref.out_height(); oy++)
                    for (int ox = 0; ox < ref.out_width(); ox++) {
                        uint32_t e = expected_raw(l.format, want[oy * ref.out_width() + ox], ox);
                        if (raw(*picture, ox, oy) != e && ++wrong < 4)
                            ADD_FAILURE()
                                << "format " << l.format << " zoom " << l.zoom << " mirror "
                                << l.mirror << " " << w << "x" << h << " at " << ox << "," << oy
                                << ": " << std::hex << raw(*picture, ox, oy) << " want " << e;
                    }
            }
}

// The routines draw runs of cell codes several at a time: runs of every
// length from every cell of a row, ending inside a row, at its end or on
// the next, then a skip and another run, and the last code cut short.
TEST_F(Family, RunsOfCellCodesOfEveryLengthAndPlace)
{
    std::mt19937 rng(11);
    const int w = 36, h = 12, cells_per_row = w / 4, cells = cells_per_row * h / 4;
    for (const Layout& l : every_routine())
        for (int first = 0; first < cells_per_row; first++)
            for (int run = 1; first + run <= cells; run++) {
                std::vector<unsigned char> p;
                auto literals = [&](int n) {
                    for (int i = 0; i < 4 * n; i++)
                        p.push_back(static_cast<unsigned char>(i % 4 ? rng() : rng() % 128));
                };
                literals(run);
                p.push_back(static_cast<unsigned char>(128 + run % 3));
                literals(1 + run % 6);
                p.resize(p.size() - run % 4);
                start(l, w, h);
                CellbReference ref{l.format, l.zoom, l.mirror, w, h, decoder->get_gray_shift()};
                decode(p, 4 * first, 0);
                std::vector<int> want =
                    ref.decode(p.data(), static_cast<int>(p.size()), 4 * first, 0);
                int wrong = 0;
                for (int oy = 0; oy < ref.out_height() && !wrong; oy++)
                    for (int ox = 0; ox < ref.out_width(); ox++)
                        if (raw(*picture, ox, oy) !=
                            expected_raw(l.format, want[oy * ref.out_width() + ox], ox)) {
                            ADD_FAILURE()
                                << "format " << l.format << " zoom " << l.zoom << " mirror "
                                << l.mirror << " run of " << run << " from cell " << first
                                << ": first wrong at " << ox << "," << oy;
                            wrong = 1;
                            break;
                        }
                if (wrong)
                    return;
            }
}

TEST_F(Family, ReducedSizesTakeTheirOwnCorner)
{
    // Only pixel (3, 0) has the second, brighter luminance of code 6.
    const std::vector<unsigned char> cell = {0x10, 0x00, 100, 6};
    start({DECODE_P8, DECODE_QX, 0}, 4, 4);
    decode(cell, 0, 0);
    int bright = DitherTables::ydithertable[0][3][cellb_y1(6)] +
                 DitherTables::udithertable[0][3][0x88] + DitherTables::vdithertable[0][3][0x84];
    EXPECT_EQ(raw(*picture, 0, 0), palette.map[bright] & 0xff);
    start({DECODE_G24, DECODE_QX, 0}, 4, 4);
    decode(cell, 0, 0);
    EXPECT_EQ(raw(*picture, 0, 0), static_cast<uint32_t>(cellb_y0(6)) * 0x010101u);
}

TEST_F(Family, MirroredPacketStartsAtTheRightEdge)
{
    start({DECODE_S8, DECODE_1X, 1}, 16, 4);
    decode({0x00, 0x00, 100, 6}, 0, 0);
    EXPECT_EQ(raw(*picture, 15, 0), static_cast<uint32_t>(cellb_y0(6) & 0xfe));
    EXPECT_EQ(raw(*picture, 11, 0), kSentinel);
    EXPECT_EQ(raw(*picture, 0, 0), kSentinel);
}

TEST_F(Family, OneBitRowsMirrorAndKeepTheNeighbour)
{
    // Y0's pattern has row 0 = 1110, the mask selects nothing of Y1.
    DitherTables::monodither[5][0] = 0xE000;
    DitherTables::monodither[5][1] = 0xFFFF;
    start({DECODE_M1, DECODE_1X, 1}, 8, 4);
    decode({0x00, 0x00, 0, 5}, 0, 0);
    // Cell column 0 lands at column 1 mirrored: the low nibble of byte 0.
    EXPECT_EQ(picture->bytes()[0], (kSentinel & 0xf0) | 0x7);
    start({DECODE_M1, DECODE_1X, 0}, 8, 4);
    decode({0x00, 0x00, 0, 5}, 0, 0);
    EXPECT_EQ(picture->bytes()[0], 0xE0 | (kSentinel & 0x0f));
    // Full size is all a one-bit display offers.
    for (int z = 0; z < 4; z++)
        EXPECT_EQ(decoder->zoom_available(z), z == DECODE_1X) << z;
}

TEST_F(Family, DoubleSizePaletteDithersEveryOutputPixel)
{
    // A uniform cell whose luminance lies between two levels.
    start({DECODE_P8, DECODE_2X, 0}, 4, 4);
    unsigned char yy = 0;
    for (int k = 0; k < 256; k++)
        if (cellb_y0(k) == 0x40)
            yy = static_cast<unsigned char>(k);
    decode({0x00, 0x00, 100, yy}, 0, 0);
    // The 8 x 8 block repeats the 4 x 4 matrix instead of doubling it.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(raw(*picture, x, y), raw(*picture, x % 4, y % 4)) << x << "," << y;
    bool doubled = true;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            doubled = doubled && raw(*picture, x, y) == raw(*picture, x / 2 * 2, y / 2 * 2);
    EXPECT_FALSE(doubled);
}

TEST(ColourTables, BrightLuminanceSaturatesAtTheDarkestGamma)
{
    build_yyrgb(0.1);
    // Y' stops at 255 instead of running past the 16-bit entries.
    for (int k = 0; k < 256; k++)
        for (int i = 0; i < 2; i++)
            EXPECT_LE(yyrgb[k][i], static_cast<int>(255 * 1.16438 * 16)) << k;
    build_yyrgb(1.5);
}

TEST(GrayShift, FromTheLevelsInUse)
{
    EXPECT_EQ(gray_shift_for(32), 3);
    EXPECT_EQ(gray_shift_for(64), 2);
    EXPECT_EQ(gray_shift_for(128), 1);
    EXPECT_EQ(gray_shift_for(256), 0);
    // Not a power of two: the index still stays below the levels.
    EXPECT_LT(255 >> gray_shift_for(100), 100);
    EXPECT_LT(255 >> gray_shift_for(2), 2);
}

// A buffer whose format follows its colour setting, as a display's does.
class SwitchingBuffer : public PictureBuffer {
public:
    SwitchingBuffer() : PictureBuffer(DECODE_C24, 16, 8) {}
    DECODE_FORMAT decode_format() const override { return colour ? DECODE_C24 : DECODE_G24; }
    void change_color(int on) override { colour = on; }
    int colour = 1;
};

TEST(DecodeTable, ColourSwitchKeepsZoomAndMirror)
{
    SwitchingBuffer b;
    DecodeCellB d(&b);
    d.set_size(16, 8);
    d.set_zoom(DECODE_HX);
    d.set_mirror(1);
    d.set_color(0);
    EXPECT_EQ(d.get_zoom(), DECODE_HX);
    EXPECT_EQ(d.get_mirror(), 1);
    EXPECT_EQ(d.is_color(), 0);
    b.fill(0);
    std::vector<unsigned char> cell = {0, 0, 100, 6};
    cellb_hdr h{1, 0, 0, 16, 8};
    d.decode(&h, cell.data(), 4);
    // Grey, half size, at the right edge.
    EXPECT_EQ(b.word(7, 0), static_cast<uint32_t>(cellb_y0(6)) * 0x010101u);
}

// The grey routines keep a table made from the palette: a palette whose
// entries change between two packets (a colour install) must show in the
// second, at every size.
TEST(DecodeTable, GreyCellsFollowThePaletteInstalledBetweenPackets)
{
    uint32_t map[256];
    for (int i = 0; i < 256; i++)
        map[i] = 0x40u + static_cast<uint32_t>(i % 64);
    // Every pixel but the bottom-right one takes Y0.
    std::vector<unsigned char> cell = {0x00, 0x01, 100, 6};
    for (int zoom = DECODE_QX; zoom <= DECODE_2X; zoom++) {
        PictureBuffer b(DECODE_G8, 4, 4);
        b.set_palette(map, 128);
        DecodeCellB d(&b);
        d.set_size(4, 4);
        d.set_zoom(static_cast<DECODE_ZOOM>(zoom));
        const int i0 = cellb_y0(6) >> d.get_gray_shift();
        cellb_hdr h{1, 0, 0, 4, 4};
        d.decode(&h, cell.data(), 4);
        EXPECT_EQ(b.bytes()[0], map[i0] & 0xff) << zoom;
        const uint32_t was = map[i0];
        map[i0] = 0x11;
        b.set_palette(map, 128);
        d.decode(&h, cell.data(), 4);
        EXPECT_EQ(b.bytes()[0], 0x11u) << zoom;
        map[i0] = was;
    }
}

TEST(DecodeTable, ZoomAfterSizeResizesAndNothingIsRefusedSilentlyWrong)
{
    PictureBuffer b(DECODE_G8, 16, 8);
    DecodeCellB d(&b);
    d.set_zoom(DECODE_1X);
    d.set_size(32, 16);
    d.set_zoom(DECODE_1X);
    EXPECT_EQ(b.picture_width(), 32);
    EXPECT_EQ(d.zoom_available(7), 0);
    EXPECT_EQ(d.zoom_available(-1), 0);
    PictureBuffer none(DECODE_NONE, 16, 8);
    DecodeCellB nothing(&none);
    for (int z = 0; z < 4; z++)
        EXPECT_EQ(nothing.zoom_available(z), 0) << z;
}

}  // namespace
