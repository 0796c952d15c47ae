// The audio program on two test hosts whose wire loses datagrams: each
// sends a tone to the other, and what each plays is judged in 20 ms
// windows, the frames of its sink. Redundancy rebuilds a lost frame from
// the next packet, and concealment carries the tone over the rest.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/AudioFormat.h"
#include "audio/ToneDetect.h"
#include "audio/WavSource.h"
#include "tests/net/TestNet.h"

namespace {

typedef std::vector<std::vector<int16_t>> Frames;

const double kHz = 440;

// The frames of a sink still being written, from the first one on. The
// file lies in the host's own /tmp, seen through the player's root.
Frames heard(nettest::Participant& p, size_t first = 0)
{
    std::string path = "/proc/" + std::to_string(p.pid()) + "/root/tmp/heard.wav";
    WavSource s(path.c_str(), false);
    Frames out;
    std::vector<int16_t> f(AUDIO_FRAME);
    for (size_t k = 0; s.ok() && s.read(f.data()); ++k)
        if (k >= first)
            out.push_back(f);
    return out;
}

double share_with_tone(const Frames& frames, size_t from = 0)
{
    int with = 0;
    for (size_t k = from; k < frames.size(); ++k)
        with += tone_present(frames[k].data(), AUDIO_FRAME, kHz, AUDIO_RATE);
    return frames.size() > from ? static_cast<double>(with) / (frames.size() - from) : 0;
}

}  // namespace

TEST(AudioNet, ToneStaysUnderLoss)
{
    std::string why = nettest::TestNet::unavailable(false);
    if (!why.empty())
        GTEST_SKIP() << "network harness skipped: " << why;
    nettest::NetOptions o;
    o.hosts = 2;
    o.with_x = false;
    o.participant = {"{bin}/lumenoaud", "-nowindow", "-source",
                     "tone:440",        "-sink",     "wav:/tmp/heard.wav"};
    nettest::TestNet net(o);
    ASSERT_TRUE(net.ok()) << net.error();
    ASSERT_TRUE(net.start_participants()) << net.error();
    harness::Result r = net.host(0).lumeno({"start", net.host(1).mgraddr()});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    for (int i = 0; i < 2; ++i) {
        harness::Process& p = net.participant(i).proc();
        ASSERT_TRUE(p.wait_for_stderr("Hearing ", 1, 20000)) << p.err();
    }
    // The tone is there before the wire loses anything (a bounded wait).
    for (int t = 0; t < 50; ++t) {
        Frames f = heard(net.participant(1));
        if (f.size() > 25 && share_with_tone(f, f.size() - 25) > 0.9)
            break;
        net.pause(100);
    }

    // At most this share of the windows may lose the tone.
    const struct {
        double loss;
        double min_share;
    } levels[] = {{10, 0.9}, {30, 0.7}};
    for (const auto& l : levels) {
        SCOPED_TRACE(std::to_string(static_cast<int>(l.loss)) + "% loss");
        ASSERT_TRUE(net.bridge().set_loss(l.loss));
        // Past what was on its way and in the jitter buffers.
        net.pause(500);
        std::vector<size_t> first;
        for (int i = 0; i < 2; ++i)
            first.push_back(heard(net.participant(i)).size());
        net.pause(4000);
        EXPECT_GT(net.bridge().dropped(), 0);
        for (int i = 0; i < 2; ++i) {
            Frames f = heard(net.participant(i), first[i]);
            EXPECT_GE(f.size(), 150u) << "host " << i;
            double share = share_with_tone(f);
            std::printf("AudioNet: %.0f%% loss, host %d: the tone in %.1f%% of %zu windows\n",
                        l.loss, i, 100 * share, f.size());
            EXPECT_GE(share, l.min_share) << "host " << i;
        }
    }
    net.bridge().heal();
}
