/*
 * Runs the cellb command-line tool as a separate process and judges it by its exit code, its
 * messages on standard error and the files it writes. The fixture turns a JPEG photograph into a
 * PPM, the common input, and keeps the files of a test in a scratch directory. The tests encode
 * and decode that picture, then feed the tool damaged packet files, input it must refuse and a
 * sequence of repeated pictures.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/harness/Process.h"
#include "tests/harness/ScratchHome.h"
#include "tools/cellb/JpegPhoto.h"
#include "tools/cellb/PacketFile.h"
#include "tools/cellb/Ppm.h"
#include "tools/cellb/YuvConvert.h"
#include "video/VideoPacket.h"

namespace {

// A file that cannot be opened comes back as an empty string, not as an error.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spit(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// True only if one whole picture was read. A missing file gives false, which the damage test uses
// to see that no output was written.
bool read_picture(const std::string& path, RgbPicture* pic)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::string error;
    int r = read_ppm(f, pic, &error);
    std::fclose(f);
    return r == 1;
}

class CellbTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture: a photograph from a Debian package, as a PPM.
        std::string error;
        // A failed ASSERT here keeps the test body from running, so the tests can rely on photo
        // and photo_ppm being filled.
        ASSERT_EQ(load_jpeg(kPhotoPath, &photo, &error), 0) << error;
        photo_ppm = dir.path() + "/photo.ppm";
        std::FILE* f = std::fopen(photo_ppm.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(write_ppm(f, photo), 0);
        std::fclose(f);
    }

    harness::Result cellb(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {harness::bin_dir() + "/cellb"};
        argv.insert(argv.end(), args.begin(), args.end());
        return harness::run(argv, {});
    }

    std::string path(const char* name) const { return dir.path() + "/" + name; }

    harness::ScratchHome dir;
    RgbPicture photo;
    std::string photo_ppm;
};

TEST_F(CellbTool, EncodeWritesPacketsAsSentAndDecodeRestoresThePicture)
{
    harness::Result r = cellb({"encode", photo_ppm, path("photo.cellb")});
    ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;

    std::FILE* f = std::fopen(path("photo.cellb").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<unsigned char> packet(VIDEO_MAX_PACKET);
    int n, count = 0, ends = 0;
    uint16_t sequence = 0;
    // The loop stops at the first result other than RECORD_OK, whether end of file or damage, so
    // the counts after it must show that the picture really came through.
    while (read_packet_record(f, packet.data(), VIDEO_MAX_PACKET, &n) == RECORD_OK) {
        rtp_hdr rtp;
        cellb_hdr hdr;
        ASSERT_EQ(parse_video_packet(packet.data(), n, &rtp, &hdr), PACKET_OK);
        // Without -p the encoder must keep to VIDEO_DEFAULT_PACKET, although the buffer would take
        // VIDEO_MAX_PACKET.
        EXPECT_LE(n, VIDEO_DEFAULT_PACKET);
        // Numbers start at 0 and rise by one per packet, with no gaps.
        EXPECT_EQ(rtp.sequence, sequence++);
        EXPECT_EQ(hdr.width, photo.width);
        ends += rtp.end_of_frame;
        count++;
    }
    std::fclose(f);
    EXPECT_GT(count, 10);
    EXPECT_EQ(ends, 1);

    r = cellb({"decode", path("photo.cellb"), path("back.ppm")});
    ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
    RgbPicture back;
    ASSERT_TRUE(read_picture(path("back.ppm"), &back));
    // The codec loses detail, so the result is compared with the photograph by signal-to-noise
    // ratio and not byte by byte.
    EXPECT_GE(luma_psnr(photo, back), 30.0);

    // Smaller packets carry the same picture.
    r = cellb({"encode", "-p", "100", photo_ppm, path("small.cellb")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = cellb({"decode", path("small.cellb"), path("small.ppm")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Packet size may change only how the picture is divided, so here the two decoded files must
    // match exactly.
    EXPECT_EQ(slurp(path("small.ppm")), slurp(path("back.ppm")));
}

TEST_F(CellbTool, DamagedPacketFiles)
{
    ASSERT_EQ(cellb({"encode", photo_ppm, path("good.cellb")}).exit_code, 0);
    const std::string good = slurp(path("good.cellb"));
    std::string garbage;
    // A formula instead of random numbers gives the same bytes on every run. The first two are 0
    // and 239, which read as a record of 239 bytes.
    for (int i = 0; i < 20000; i++)
        garbage += static_cast<char>((i * 7919 + i / 13) & 0xff);
    std::string bad_version = good;
    // Walks the records: a two-byte length, high byte first, then the packet. Length bytes 0x01
    // 0x2c mean 300, so the next record starts 302 bytes further on.
    for (size_t i = 0; i + 2 < bad_version.size();) {
        size_t len = static_cast<unsigned char>(bad_version[i]) << 8 |
                     static_cast<unsigned char>(bad_version[i + 1]);
        bad_version[i + 2] = static_cast<char>(0x80);  // version 2
        i += 2 + len;
    }
    // The oversized record is complete: 0xffff announces 65535 bytes and as many follow. The
    // decoder must skip exactly these to find the good records behind them.
    std::string too_long = std::string("\xff\xff") + std::string(65535, 'x') + good;
    std::string wrong_size = good;
    // Offset 18 passes the two length bytes and 16 bytes of the packet, and hits the high byte of
    // the width, making it at least 32512.
    wrong_size[2 + 16] = 0x7f;  // first packet: width 0x7f..

    struct Case {
        const char* what;
        std::string bytes;
        int exit_code;
        const char* message;
    };
    // Exit code 0 stands for damage that still leaves a picture to write, 1 for input without a
    // single usable packet.
    const Case cases[] = {
        {"cut inside a packet", good.substr(0, good.size() / 2 + 3), 0, "ends inside a packet"},
        {"cut inside a length", good.substr(0, 1), 1, "no video packet"},
        {"empty", "", 1, "no video packet"},
        {"garbage", garbage, 1, "no video packet"},
        {"only version 2", bad_version, 1, "no video packet"},
        {"a record longer than a datagram", too_long, 0, "1 dropped"},
        {"a size the codec cannot carry", wrong_size, 0, "1 dropped"},
    };
    for (const Case& c : cases) {
        spit(path("in.cellb"), c.bytes);
        // Without this, the picture from an earlier case could pass for the output of this one.
        std::remove(path("out.ppm").c_str());
        harness::Result r = cellb({"decode", path("in.cellb"), path("out.ppm")});
        ASSERT_TRUE(r.finished && r.exited) << c.what << ": " << r.err;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        RgbPicture out;
        EXPECT_EQ(read_picture(path("out.ppm"), &out), c.exit_code == 0) << c.what;
    }
}

TEST_F(CellbTool, RefusesWhatItCannotEncode)
{
    // The 72 bytes of pixels are complete and the height is a multiple of 4, so only the width of
    // 6 can be the reason for refusal.
    spit(path("odd.ppm"), "P6\n6 4\n255\n" + std::string(6 * 4 * 3, '\x40'));
    // A size of 8 by 8 is allowed but needs 192 bytes of pixels; only 10 follow.
    spit(path("short.ppm"), "P6\n8 8\n255\n" + std::string(10, '\x40'));
    spit(path("text.ppm"), "hello");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"encode", path("odd.ppm"), path("o.cellb")}, "multiples of 4"},
        {{"encode", path("short.ppm"), path("o.cellb")}, "cut short"},
        {{"encode", path("text.ppm"), path("o.cellb")}, "not a binary PPM"},
        {{"encode", path("missing.ppm"), path("o.cellb")}, "cannot read"},
        {{"encode", "-p", "20", photo_ppm, path("o.cellb")}, "usage"},
        {{"encode", "-q", "101", photo_ppm, path("o.cellb")}, "usage"},
        {{"decode", "-g", "0", path("o.cellb"), path("o.ppm")}, "usage"},
        {{"transcode"}, "usage"},
    };
    for (const Case& c : cases) {
        harness::Result r = cellb(c.args);
        EXPECT_TRUE(r.exited) << c.args[1];
        EXPECT_EQ(r.exit_code, 1) << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A failed encode leaves no half-written file behind.
        EXPECT_FALSE(std::ifstream(path("o.cellb")).good());
    }
}

TEST_F(CellbTool, ReplenishedSequenceDecodesToTheLastPicture)
{
    // The same picture three times: the second and third send nothing but
    // their end-of-frame packets.
    std::string one = slurp(photo_ppm);
    // PPM files joined end to end are read as successive pictures of one sequence.
    spit(path("three.ppm"), one + one + one);
    harness::Result r = cellb({"encode", "-r", "10", path("three.ppm"), path("three.cellb")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(cellb({"encode", photo_ppm, path("one.cellb")}).exit_code, 0);
    // An unchanged picture costs one record of 22 bytes, 2 for the length and 20 for the packet,
    // so the two repeats add 44.
    EXPECT_EQ(slurp(path("three.cellb")).size(), slurp(path("one.cellb")).size() + 2 * 22);
    r = cellb({"decode", path("three.cellb"), path("three_out.ppm")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("3 frames"), std::string::npos) << r.err;
    ASSERT_EQ(cellb({"decode", path("one.cellb"), path("one_out.ppm")}).exit_code, 0);
    EXPECT_EQ(slurp(path("three_out.ppm")), slurp(path("one_out.ppm")));
}

}  // namespace
