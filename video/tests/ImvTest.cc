/*
 * Drives the imv C interface the way a capture program would: a 640x480 image of random bytes is
 * halved into a 320x240 one, that one is compressed into a CellB sequence, and the bits are
 * fetched and compared with what CellbEncoder makes of the same pixels. The fixture builds one
 * system with two images and one sequence, and the tests share no state beyond it. A frame has to
 * be compressed and synced before it can be asked for, and fetching it uses it up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "video/CellbEncoder.h"
#include "video/imv.h"

namespace {

// The calls and order of the capture object: a scaled image compressed
// into a sequence of one frame.
class Imv : public ::testing::Test {
protected:
    void SetUp() override
    {
        system = imv_open();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use these
        // pointers unchecked.
        ASSERT_NE(system, nullptr);
        full = imv_create(system, 640, 480, 3, 1);
        scaled = imv_create(system, 320, 240, 3, 1);
        cis = imv_cis_create(system, "CellB");
        ASSERT_TRUE(full && scaled && cis);
        ASSERT_EQ(imv_cis_set_keep_frames(cis, 1), 0);
        ASSERT_EQ(imv_cis_set_max_frames(cis, 1), 0);
        ASSERT_EQ(imv_cis_set_attribute(cis, "IGNORE_HISTORY", 1), 0);
        ASSERT_EQ(imv_cis_set_attribute(cis, "WIDTH", 320), 0);
        ASSERT_EQ(imv_cis_set_attribute(cis, "HEIGHT", 240), 0);
        imv_storage s;
        ASSERT_EQ(imv_get_memory_storage(full, &s), 0);
        // The fixed seed gives the same picture in every run, so a failure can be repeated.
        std::mt19937 rng(2);
        for (int i = 0; i < 640 * 480 * 3; i++)
            s.data[i] = static_cast<unsigned char>(rng());
    }
    void TearDown() override
    {
        // The sequence and the images were made from the system, so they go before it.
        imv_cis_destroy(cis);
        imv_destroy(scaled);
        imv_destroy(full);
        imv_close(system);
    }

    imv_system* system = nullptr;
    imv_image* full = nullptr;
    imv_image* scaled = nullptr;
    imv_cis* cis = nullptr;
};

TEST_F(Imv, ScaleAndCompressOneFrame)
{
    ASSERT_EQ(imv_scale(full, scaled, "nearest", 0.5f, 0.5f), 0);
    // Both storages point at the images' own pixels, row by row with 3 bytes a pixel; small is
    // used again below as input for the direct encoder.
    imv_storage big, small;
    imv_get_memory_storage(full, &big);
    imv_get_memory_storage(scaled, &small);
    // Nearest neighbour: output (x, y) is input (2x, 2y).
    EXPECT_EQ(std::memcmp(small.data + (10 * 320 + 7) * 3, big.data + (20 * 640 + 14) * 3, 3), 0);

    EXPECT_EQ(imv_cis_has_frame(cis), 0);
    ASSERT_EQ(imv_compress(scaled, cis), 0);
    ASSERT_EQ(imv_cis_sync(cis), 0);
    ASSERT_EQ(imv_toss(scaled), 0);
    ASSERT_EQ(imv_cis_has_frame(cis), 1);
    int length = 0, frames = 0;
    unsigned char* bits = imv_cis_get_bits_ptr(cis, &length, &frames);
    ASSERT_NE(bits, nullptr);
    // One 4-byte code for each 4x4 cell: 80 * 60 cells * 4 bytes = 19200.
    EXPECT_EQ(length, 320 * 240 / 4);
    EXPECT_EQ(frames, 1);
    CellbEncoder direct;
    direct.set_size(320, 240);
    direct.encode(small.data);
    EXPECT_EQ(std::memcmp(bits, direct.codes(), length), 0);
    // Handed out once.
    EXPECT_EQ(imv_cis_has_frame(cis), 0);
}

TEST_F(Imv, RefusesWhatItCannotDo)
{
    EXPECT_EQ(imv_cis_create(system, "JPEG"), nullptr);
    EXPECT_EQ(imv_create(system, 0, 4, 3, 1), nullptr);
    EXPECT_EQ(imv_create(system, 4, 4, 1, 1), nullptr);
    EXPECT_EQ(imv_cis_set_attribute(cis, "NO_SUCH", 1), -1);
    EXPECT_EQ(imv_cis_set_keep_frames(cis, 2), -1);
    EXPECT_EQ(imv_scale(full, scaled, "bilinear", 0.5f, 0.5f), -1);
    EXPECT_EQ(imv_scale(full, scaled, "nearest", 0.25f, 0.25f), -1);
    // A picture of another size than the sequence's gives no frame.
    EXPECT_EQ(imv_compress(full, cis), -1);
    EXPECT_EQ(imv_cis_has_frame(cis), 0);
    // A value other than zero, so that the check below proves the refused call wrote the length.
    int length = 5;
    EXPECT_EQ(imv_cis_get_bits_ptr(cis, &length, nullptr), nullptr);
    EXPECT_EQ(length, 0);
    // 322 is no multiple of the 4-pixel cell.
    EXPECT_EQ(imv_cis_set_attribute(cis, "WIDTH", 322), -1);
}

TEST_F(Imv, HistoryTurnsOnReplenishment)
{
    ASSERT_EQ(imv_cis_set_attribute(cis, "IGNORE_HISTORY", 0), 0);
    ASSERT_EQ(imv_cis_set_attribute(cis, "QUALITY", 90), 0);
    ASSERT_EQ(imv_cis_set_attribute(cis, "REFRESH_INTERVAL", 10), 0);
    imv_scale(full, scaled, "nearest", 0.5f, 0.5f);
    int first = 0, second = 0;
    imv_compress(scaled, cis);
    imv_cis_get_bits_ptr(cis, &first, nullptr);
    imv_compress(scaled, cis);
    imv_cis_get_bits_ptr(cis, &second, nullptr);
    EXPECT_EQ(first, 320 * 240 / 4);
    // The same picture again changes no cell, so nothing is sent before the refresh interval comes
    // round.
    EXPECT_EQ(second, 0);
}

}  // namespace
