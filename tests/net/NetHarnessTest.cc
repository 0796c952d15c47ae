// The network harness's short form: three test hosts, a few seconds per
// case. The long forms are the driver's (README.md).

#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "tests/net/Cases.h"

namespace {

using nettest::NetOptions;

const int kWindowMs = 2000;

class NetHarness : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why = nettest::TestNet::unavailable(true);
        if (!why.empty())
            GTEST_SKIP() << "network harness skipped: " << why;
        opts.hosts = 3;
        opts.lifetime_s = 60;
    }
    void show(const nettest::CaseResult& r)
    {
        std::fputs(r.report.c_str(), stdout);
        ASSERT_TRUE(r.ran) << r.error;
        EXPECT_EQ("", r.error);
    }
    // Bytes one participant sends per second for one copy of its stream.
    double one_copy_kBps() const { return opts.rate * opts.bytes / 1000.0; }

    NetOptions opts;
};

TEST_F(NetHarness, DelayedLinksDelayEveryDatagramAndLoseNone)
{
    if (access("/usr/bin/vde_switch", X_OK) != 0 || access("/usr/bin/wirefilter", X_OK) != 0)
        GTEST_SKIP() << "delayed links skipped: vde2 (vde_switch, wirefilter) is not installed";
    opts.delay_ms = 100;
    opts.jitter_ms = 20;
    nettest::DelayResult r = nettest::run_delay(opts, kWindowMs);
    show(r);
    if (HasFatalFailure())
        return;
    EXPECT_GE(r.w.min_share({0, 1, 2}), 0.9);
    EXPECT_GT(r.mean_delay_ms, 75);
    EXPECT_LT(r.mean_delay_ms, 150);
}

// The video program itself on every host, with a synthetic camera; the
// figures are its own frame counts against what each sender says it sent.
class LiveNet : public NetHarness {
protected:
    void SetUp() override
    {
        NetHarness::SetUp();
        if (IsSkipped())
            return;
        opts.participant = {"{bin}/lumenovid"};
        opts.env = {"VGRBDEV=synthetic"};
        opts.settings = {"LumenoVideo.MotionSpeed: 10", "LumenoVideo.Resolution: Medium"};
    }
    static void expect_all_alive(const nettest::Window& w)
    {
        for (size_t j = 0; j < w.alive.size(); ++j)
            EXPECT_TRUE(w.alive[j]) << "participant " << j;
    }
};

TEST_F(LiveNet, UnicastVideoKeepsUpdatingUnderLossAndLosesOnlyWhatWasDropped)
{
    nettest::LossResult r = nettest::run_loss(opts, {0, 30}, kWindowMs);
    show(r);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(2u, r.rows.size());
    const nettest::Window& clean = r.rows[0].w;
    EXPECT_GE(clean.min_share({0, 1, 2}), 0.9);
    // Every copy goes out on the sender's link.
    for (size_t j = 0; j < clean.wire_tx_kBps.size(); ++j)
        EXPECT_GT(clean.wire_tx_kBps[j], 0.9 * clean.app_tx_kBps[j]) << "host " << j;
    const nettest::Window& lossy = r.rows[1].w;
    EXPECT_GT(r.rows[1].dropped, 0);
    // A frame counts once any of its packets arrived: 30% loss may cost
    // at most 30% of the frames, and every picture keeps changing.
    EXPECT_GE(lossy.min_share({0, 1, 2}), 0.6);
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            if (i != j) {
                EXPECT_GT(lossy.rx_rate[j][i], 0) << "host " << j << " from " << i;
            }
        }
    }
    expect_all_alive(lossy);
    for (size_t j = 0; j < lossy.rss_kb.size(); ++j)
        EXPECT_LT(lossy.rss_kb[j], clean.rss_kb[j] + 16 * 1024) << "host " << j;
}

TEST_F(LiveNet, MulticastVideoSendsOneCopyAndComesBackAfterAPartition)
{
    opts.multicast = true;
    nettest::PartitionResult r = nettest::run_partition(opts, kWindowMs);
    show(r);
    if (HasFatalFailure())
        return;
    EXPECT_GE(r.before.min_share({0, 1, 2}), 0.9);
    for (size_t j = 0; j < r.before.wire_tx_kBps.size(); ++j)
        EXPECT_LT(r.before.wire_tx_kBps[j], 1.3 * r.before.app_tx_kBps[j] + 5) << "host " << j;
    EXPECT_LT(r.across_during, 0.05);
    EXPECT_GE(r.during.min_share(r.side_a), 0.9);
    EXPECT_GE(r.across_after, 0.9);
    expect_all_alive(r.after);
}

TEST_F(LiveNet, KilledParticipantLosesItsWindowsAndRegistryEntryAndCanRejoin)
{
    nettest::KillResult r = nettest::run_kill_participant(opts, kWindowMs);
    show(r);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(r.noticed);
    EXPECT_GT(r.registry_before, 0);
    EXPECT_EQ(0, r.registry_after);
    EXPECT_GE(r.after.min_share({0, 1}), 0.9);
    EXPECT_TRUE(r.rejoined);
    EXPECT_GE(r.back.min_share({0, 1, 2}), 0.9);
}

TEST_F(LiveNet, KilledManagerEndsItsOwnVideoProgramWithStatusZero)
{
    nettest::KillResult r = nettest::run_kill_manager(opts, kWindowMs);
    show(r);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(r.noticed);
    EXPECT_TRUE(r.victim_exited);
    EXPECT_EQ(0, r.victim_status);
    EXPECT_GE(r.after.min_share({0, 1}), 0.9);
}

}  // namespace

namespace {

using nettest::Dump;
using nettest::Participant;

// The dumps the harness reads, without any test host.
TEST(NetHarnessDump, CounterBlockGivesEachPeerByAddress)
{
    Dump d = Participant::parse_counters(
        "DUMP BEGIN\nME root@10.99.0.1\nTX datagrams=60 bytes=60000\n"
        "PEER root@10.99.0.2 rx=58 bytes=58000 last=59 reordered=1 lat_us=5800 max_us=400 "
        "state=in\n"
        "PEER root@10.99.0.3 rx=0 bytes=0 last=-1 reordered=0 lat_us=0 max_us=0 state=gone\n"
        "STRAY datagrams=0\n");
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(60, d.tx);
    EXPECT_EQ(58000, d.rx_bytes);
    ASSERT_EQ(2u, d.peers.size());
    const nettest::PeerCount& b = d.peers["10.99.0.2"];
    EXPECT_EQ(58, b.rx);
    EXPECT_EQ(59, b.last);
    EXPECT_EQ(1, b.reordered);
    EXPECT_EQ(5800, b.lat_us);
    EXPECT_FALSE(b.gone);
    EXPECT_TRUE(d.peers["10.99.0.3"].gone);
    EXPECT_EQ(-1, d.peers["10.99.0.3"].last);
}

TEST(NetHarnessDump, OtherProgramsGiveFramesPerPeerAndTheirByteCounts)
{
    struct {
        const char* text;
        bool ok;
        long frames_b;
        long long rx_bytes;
    } cases[] = {
        {"VideoWin root@10.99.0.2 frames=120\n", true, 120, 0},
        {"  RemoteViewer=0x1 user=bob.3@10.99.0.2 frames: 7\nVideo::bytes_received=900\n", true, 7,
         900},
        {"Video::bytes_sent=10\nVideo::bytes_received=20\n", true, 0, 20},
        // The video program's window line: the count after the key, even
        // when the display name starts with digits.
        {"VideoWin::frames=10.99.0.2 41 user=root@10.99.0.2 frames=41\n", true, 41, 0},
        // A key without a dotted address, or no count: nothing to read.
        {"VideoWin root@hostname frames=5\nVideoWin root@10.99.0.2\n", false, 0, 0},
    };
    for (const auto& c : cases) {
        Dump d = Participant::parse_frames(c.text);
        EXPECT_EQ(c.ok, d.ok) << c.text;
        EXPECT_EQ(c.frames_b, d.peers.count("10.99.0.2") ? d.peers["10.99.0.2"].rx : 0) << c.text;
        EXPECT_EQ(c.rx_bytes, d.rx_bytes) << c.text;
    }
    // What the sender says it sent, to set each receiver's count against.
    EXPECT_EQ(300, Participant::parse_frames("Video::frame_number=300\n").tx);
}

}  // namespace
