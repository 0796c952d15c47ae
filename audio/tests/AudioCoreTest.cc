// The audio core without a sound server: packets, the Opus road with
// loss, the jitter buffer's timing, hostile datagrams, the mixer and WAV
// files. A tone goes in; what comes out is judged by its frequency.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "audio/AudioEncoder.h"
#include "audio/AudioFormat.h"
#include "audio/AudioPacket.h"
#include "audio/JitterBuffer.h"
#include "audio/Mixer.h"
#include "audio/ReceiveStream.h"
#include "audio/ToneDetect.h"
#include "audio/ToneSource.h"
#include "audio/WavSink.h"
#include "audio/WavSource.h"
#include "tests/harness/ScratchHome.h"

namespace {

typedef std::vector<unsigned char> Bytes;
typedef std::vector<int16_t> Frame;

// One sender: a source through the encoder into numbered packets.
struct Sender {
    explicit Sender(double hertz, uint32_t id = 0x1234abcd) : tone(hertz) { hdr.sender = id; }
    Bytes next()
    {
        Frame pcm(AUDIO_FRAME);
        tone.read(pcm.data());
        unsigned char opus[AUDIO_MAX_PAYLOAD];
        int n = enc.encode(pcm.data(), opus, sizeof opus);
        Bytes out(AUDIO_MAX_PACKET);
        int len = write_audio_packet(hdr, opus, n, out.data(), static_cast<int>(out.size()));
        out.resize(len > 0 ? len : 0);
        hdr.sequence++;
        hdr.timestamp += AUDIO_FRAME;
        return out;
    }
    ToneSource tone;
    AudioEncoder enc;
    audio_hdr hdr;
};

// The frames a receiver plays, one pull per 20 ms, while each packet
// arrives at the time arrive(i) gives (negative: never).
std::vector<Frame> play(Sender& s, ReceiveStream& r, int packets, int frames,
                        const std::function<int(int)>& arrive)
{
    std::vector<std::pair<int, Bytes>> due;
    for (int i = 0; i < packets; i++) {
        Bytes p = s.next();
        int at = arrive(i);
        if (at >= 0)
            due.emplace_back(at, p);
    }
    std::vector<Frame> out;
    for (int k = 0; k < frames; k++) {
        int now = k * AUDIO_FRAME_MS;
        for (auto& d : due)
            if (!d.second.empty() && d.first <= now) {
                r.take(d.second.data(), static_cast<int>(d.second.size()),
                       static_cast<uint32_t>(d.first));
                d.second.clear();
            }
        Frame f(AUDIO_FRAME);
        r.pull(f.data());
        out.push_back(f);
    }
    return out;
}

double share_with_tone(const std::vector<Frame>& frames, double hertz, size_t from, size_t to)
{
    int with = 0;
    for (size_t i = from; i < to && i < frames.size(); i++)
        with += tone_present(frames[i].data(), AUDIO_FRAME, hertz, AUDIO_RATE);
    return to > from ? static_cast<double>(with) / (to - from) : 0;
}

bool silent(const Frame& f)
{
    for (int16_t v : f)
        if (v != 0)
            return false;
    return true;
}

}  // namespace

TEST(AudioPacket, RoundTripsAndRefusesWhatIsNotOurs)
{
    audio_hdr h;
    h.sequence = 0xfffe;
    h.timestamp = 0x89abcdef;
    h.sender = 0x01020304;
    unsigned char payload[3] = {1, 2, 3}, buf[AUDIO_MAX_PACKET + 8];
    int n = write_audio_packet(h, payload, 3, buf, sizeof buf);
    ASSERT_EQ(AUDIO_HEADER + 3, n);
    audio_hdr back;
    const unsigned char* p = nullptr;
    int len = 0;
    ASSERT_EQ(AUDIO_PACKET_OK, parse_audio_packet(buf, n, &back, &p, &len));
    EXPECT_EQ(0xfffe, back.sequence);
    EXPECT_EQ(0x89abcdefu, back.timestamp);
    EXPECT_EQ(0x01020304u, back.sender);
    ASSERT_EQ(3, len);
    EXPECT_EQ(0, std::memcmp(p, payload, 3));

    EXPECT_EQ(-1, write_audio_packet(h, payload, 0, buf, sizeof buf));
    EXPECT_EQ(-1, write_audio_packet(h, buf, AUDIO_MAX_PAYLOAD + 1, buf, sizeof buf));
    EXPECT_EQ(-1, write_audio_packet(h, payload, 3, buf, AUDIO_HEADER + 2));

    struct Case {
        const char* what;
        int length;
        unsigned char byte0, byte1;
        AUDIO_PACKET_STATUS want;
    } cases[] = {
        {"empty", 0, AUDIO_MARKER, AUDIO_TYPE_OPUS, AUDIO_PACKET_SHORT},
        {"header only", AUDIO_HEADER, AUDIO_MARKER, AUDIO_TYPE_OPUS, AUDIO_PACKET_SHORT},
        {"too long", AUDIO_MAX_PACKET + 1, AUDIO_MARKER, AUDIO_TYPE_OPUS, AUDIO_PACKET_LONG},
        {"sealed envelope", 40, 0xD5, AUDIO_TYPE_OPUS, AUDIO_PACKET_MARKER},
        {"video packet", 40, 0x40, 0, AUDIO_PACKET_MARKER},
        {"other payload type", 40, AUDIO_MARKER, 2, AUDIO_PACKET_TYPE},
        {"reserved bits", 40, AUDIO_MARKER, 0x11, AUDIO_PACKET_TYPE},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> d(c.length + 1, 0);
        d[0] = c.byte0;
        if (c.length > 1)
            d[1] = c.byte1;
        EXPECT_EQ(c.want, parse_audio_packet(d.data(), c.length, nullptr, nullptr, nullptr))
            << c.what;
    }
}

// The tone keeps its frequency through the codec, and under random loss
// the redundancy and the concealment keep it in nearly every window.
TEST(AudioRoad, ToneArrivesAtItsFrequencyThroughLoss)
{
    struct Case {
        int loss_percent;
        double min_share;
    } cases[] = {{0, 0.98}, {10, 0.95}, {30, 0.84}};
    for (const Case& c : cases) {
        Sender s(440);
        s.enc.set_expected_loss(c.loss_percent);
        ReceiveStream r;
        std::mt19937 rng(7 + c.loss_percent);
        std::uniform_int_distribution<int> pct(0, 99);
        std::vector<Frame> out = play(s, r, 250, 260, [&](int i) {
            return pct(rng) < c.loss_percent ? -1 : i * AUDIO_FRAME_MS + 5;
        });
        // The first frames are the buffer filling and the codec settling.
        double share = share_with_tone(out, 440, 10, 250);
        std::printf("%d%% loss: tone in %.3f of the windows\n", c.loss_percent, share);
        EXPECT_GE(share, c.min_share) << c.loss_percent << "% loss";
        EXPECT_LT(share_with_tone(out, 1000, 10, 250), 0.02) << c.loss_percent << "% loss";
        if (c.loss_percent > 0) {
            EXPECT_GT(r.recovered, 0u) << c.loss_percent << "% loss";
            EXPECT_GT(r.loss_percent(), c.loss_percent / 2.0);
        }
        EXPECT_EQ(0u, r.dropped());
    }
}

TEST(AudioRoad, StoppedSenderFadesOutAndDoesNotLoop)
{
    Sender s(440);
    ReceiveStream r;
    std::vector<Frame> out = play(s, r, 50, 80, [](int i) { return i * AUDIO_FRAME_MS; });
    // The last packet plays around frame 50; then a short fade.
    int last_loud = -1;
    for (int i = 0; i < 80; i++)
        if (frame_level(out[i].data()) > 200)
            last_loud = i;
    ASSERT_GT(last_loud, 45);
    EXPECT_LE(last_loud, 50 + ReceiveStream::kFadeFrames);
    for (int i = last_loud + 1; i < 80; i++)
        EXPECT_LT(frame_level(out[i].data()), 200) << "frame " << i;
    EXPECT_TRUE(silent(out[79]));
    EXPECT_FALSE(r.talking());
}

TEST(JitterBufferTest, ReordersDropsLateAndDuplicatesAndFollowsTheJitter)
{
    JitterBuffer jb;
    unsigned char b[1] = {0};
    JitterBuffer::Out o;
    // Two frames arrive swapped; both play in order.
    EXPECT_EQ(JitterBuffer::JB_TAKEN, jb.put(101, 960, b, 1, 20));
    EXPECT_EQ(JitterBuffer::JB_TAKEN, jb.put(100, 0, b, 1, 21));
    EXPECT_EQ(JitterBuffer::JB_DUPLICATE, jb.put(101, 960, b, 1, 22));
    EXPECT_EQ(JitterBuffer::JB_FRAME, jb.pull(&o));
    EXPECT_EQ(JitterBuffer::JB_FRAME, jb.pull(&o));
    EXPECT_EQ(JitterBuffer::JB_LATE, jb.put(100, 0, b, 1, 40));
    EXPECT_EQ(1u, jb.late);
    EXPECT_EQ(1u, jb.duplicate);

    // A gap played with the packet after it offered for its redundancy.
    jb.put(103, 3 * 960, b, 1, 60);
    EXPECT_EQ(JitterBuffer::JB_LOST, jb.pull(&o));
    EXPECT_NE(nullptr, o.next);
    EXPECT_EQ(JitterBuffer::JB_FRAME, jb.pull(&o));

    // Arrivals scattered by up to 80 ms raise the target, within bounds.
    JitterBuffer steady, rough;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> scatter(0, 80);
    for (int i = 0; i < 200; i++) {
        steady.put(static_cast<uint16_t>(i), static_cast<uint32_t>(i * 960), b, 1, i * 20);
        rough.put(static_cast<uint16_t>(i), static_cast<uint32_t>(i * 960), b, 1,
                  i * 20 + scatter(rng));
        steady.pull(&o);
        rough.pull(&o);
    }
    EXPECT_LE(steady.target(), 2);
    EXPECT_GE(rough.target(), 3);
    EXPECT_LE(rough.target(), JitterBuffer::kMaxTarget);
}

// What the playout point waits for behind the newest packet, under
// arrival patterns met by a pull every 20 ms (10 ms into each frame): a
// clean link waits for the frame due alone, a rough one for more, a loss
// keeps one in reserve, and a cushion left by one late packet goes once
// the reserve is over.
TEST(JitterBufferTest, TargetFollowsTheMeasuredJitterDownToOneFrame)
{
    struct Case {
        const char* what;
        int spread_ms;  // arrivals scattered over this much after their time
        int lose;       // this packet never comes (-1: none)
        int late;       // this packet comes a frame and a half late (-1: none)
        int least, most;
        int held;  // frames held after the last pull, at most
    } cases[] = {
        {"on time", 0, -1, -1, 1, 1, 0},
        {"loopback, within 2 ms", 2, -1, -1, 1, 1, 0},
        {"a busy host, within 6 ms", 6, -1, -1, 1, 1, 0},
        {"a rough link, within 30 ms", 30, -1, -1, 2, 3, 3},
        {"a very rough link, within 80 ms", 80, -1, -1, 3, JitterBuffer::kMaxTarget, 8},
        {"on time but for one loss", 0, 440, -1, 2, 2, 1},
        {"on time but for one late packet", 0, -1, 50, 1, 1, 0},
    };
    const int packets = 450;
    unsigned char b[1] = {0};
    for (const Case& c : cases) {
        JitterBuffer jb;
        JitterBuffer::Out o;
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> scatter(0, c.spread_ms);
        std::vector<int> at(packets);
        for (int i = 0; i < packets; i++)
            at[i] = i == c.lose ? -1 : i * 20 + (i == c.late ? 30 : scatter(rng));
        for (int ms = 0; ms < packets * 20; ms++) {
            for (int i = 0; i < packets; i++)
                if (at[i] == ms)
                    jb.put(static_cast<uint16_t>(i), static_cast<uint32_t>(i * 960), b, 1,
                           static_cast<uint32_t>(ms));
            if (ms % 20 == 10)
                jb.pull(&o);
        }
        SCOPED_TRACE(std::string(c.what) + ", jitter " + std::to_string(jb.jitter_ms()) + " ms");
        EXPECT_GE(jb.target(), c.least);
        EXPECT_LE(jb.target(), c.most);
        EXPECT_LE(jb.depth(), c.held);
    }
}

TEST(JitterBufferTest, JumpsAreDroppedUntilARunShowsANewStreamAndDriftIsAbsorbed)
{
    unsigned char b[1] = {0};
    JitterBuffer::Out o;
    JitterBuffer jb;
    for (int i = 0; i < 10; i++) {
        jb.put(static_cast<uint16_t>(i), static_cast<uint32_t>(i * 960), b, 1, i * 20);
        jb.pull(&o);
    }
    struct Case {
        const char* what;
        uint16_t seq;
        uint32_t ts;
    } jumps[] = {
        {"sequence far ahead", 30000, 10 * 960},
        {"sequence far behind", 40000, 10 * 960},
        {"timestamp far ahead", 10, 10 * 960 + 48000 * 100},
        {"timestamp far behind", 10, 0x80000000u},
    };
    for (const Case& c : jumps)
        EXPECT_EQ(JitterBuffer::JB_JUMP, jb.put(c.seq, c.ts, b, 1, 200)) << c.what;
    EXPECT_EQ(4u, jb.jumped);
    // A sender that started again: its run is taken once long enough.
    int taken_at = -1;
    for (int i = 0; i < JitterBuffer::kResync; i++)
        if (jb.put(static_cast<uint16_t>(5000 + i), static_cast<uint32_t>(7777 + i * 960), b, 1,
                   220) == JitterBuffer::JB_TAKEN)
            taken_at = i;
    EXPECT_EQ(JitterBuffer::kResync - 1, taken_at);

    // A sender 2% fast: the buffer drops frames and stays bounded; one 2%
    // slow runs dry now and then, and plays on.
    JitterBuffer fast, slow;
    int seq_fast = 0, seq_slow = 0;
    for (int ms = 0; ms < 60000; ms++) {
        if (ms % 20 == 0) {
            fast.pull(&o);
            slow.pull(&o);
        }
        if (ms * 102 / 100 / 20 >= seq_fast) {
            fast.put(static_cast<uint16_t>(seq_fast), static_cast<uint32_t>(seq_fast * 960), b, 1,
                     ms);
            seq_fast++;
        }
        if (ms * 98 / 100 / 20 >= seq_slow) {
            slow.put(static_cast<uint16_t>(seq_slow), static_cast<uint32_t>(seq_slow * 960), b, 1,
                     ms);
            seq_slow++;
        }
    }
    EXPECT_GT(fast.shrunk, 10u);
    EXPECT_LE(fast.depth(), fast.target() + 3);
    EXPECT_EQ(0u, fast.late + fast.jumped);
    EXPECT_GT(slow.underruns, 10u);
    EXPECT_EQ(0u, slow.late + slow.jumped);
    EXPECT_GT(slow.taken, 2900u);
}

// A hostile sender's datagrams are refused and counted: none of them
// makes a sound, and a real stream beside them plays on.
TEST(AudioRoad, HostileDatagramsAreDroppedCountedAndSilent)
{
    std::mt19937 rng(11);
    std::vector<Bytes> hostile;
    for (int i = 0; i < 40; i++) {
        Bytes junk(1 + rng() % 200);
        for (auto& c : junk)
            c = static_cast<unsigned char>(rng());
        hostile.push_back(junk);
    }
    audio_hdr h;
    h.sender = 99;
    unsigned char buf[AUDIO_MAX_PACKET];
    // Our header around payloads that are not one 20 ms Opus frame: a 60 ms
    // frame, a 2.5 ms frame, a code-3 packet that claims more frames than
    // its bytes hold, and an empty frame count.
    const unsigned char not_ours[][4] = {
        {0x18 | 0x03 << 3, 0, 0, 0}, {0x80, 1, 2, 3}, {0x0b, 0x3f, 1, 1}, {0x03, 0x00, 0, 0}};
    for (auto& p : not_ours) {
        int n = write_audio_packet(h, p, 4, buf, sizeof buf);
        hostile.emplace_back(buf, buf + n);
    }
    ReceiveStream quiet;
    for (const Bytes& d : hostile)
        EXPECT_FALSE(quiet.take(d.data(), static_cast<int>(d.size()), 0));
    EXPECT_EQ(hostile.size(), quiet.dropped());
    EXPECT_EQ(4u, quiet.undecodable);
    for (int k = 0; k < 20; k++) {
        Frame f(AUDIO_FRAME);
        quiet.pull(f.data());
        EXPECT_TRUE(silent(f));
    }

    // The same mixed into a real stream, with forged stream ids and absurd
    // numbers under the real sender's address.
    Sender s(440);
    ReceiveStream r;
    Sender forger(1000, 0x5eed);
    std::vector<Bytes> real;
    for (int i = 0; i < 150; i++)
        real.push_back(s.next());
    std::vector<Frame> out;
    uint32_t hostile_sent = 0;
    for (int k = 0; k < 150; k++) {
        r.take(real[k].data(), static_cast<int>(real[k].size()), k * 20);
        const Bytes& d = hostile[k % hostile.size()];
        r.take(d.data(), static_cast<int>(d.size()), k * 20);
        hostile_sent++;
        if (k % 3 == 0) {
            // Never eight in a row: a forged id does not take the stream over.
            Bytes f = forger.next();
            r.take(f.data(), static_cast<int>(f.size()), k * 20);
            hostile_sent++;
        }
        if (k % 5 == 0) {
            Bytes j = real[k];
            j[2] ^= 0x80;  // the sequence half the number space away
            r.take(j.data(), static_cast<int>(j.size()), k * 20);
            hostile_sent++;
        }
        Frame f(AUDIO_FRAME);
        r.pull(f.data());
        out.push_back(f);
    }
    EXPECT_EQ(hostile_sent, r.dropped());
    EXPECT_GE(share_with_tone(out, 440, 10, 150), 0.98);
    EXPECT_LT(share_with_tone(out, 1000, 10, 150), 0.02);
}

TEST(MixerTest, SumsEveryoneAndClipsInsteadOfWrapping)
{
    ToneSource a(440), b(1000), loud(300, 30000);
    Mixer m;
    Frame fa(AUDIO_FRAME), fb(AUDIO_FRAME), out(AUDIO_FRAME);
    a.read(fa.data());
    b.read(fb.data());
    m.add(fa.data());
    m.add(fb.data());
    m.finish(1.0, out.data());
    EXPECT_GT(tone_share(out.data(), AUDIO_FRAME, 440, AUDIO_RATE), 0.4);
    EXPECT_GT(tone_share(out.data(), AUDIO_FRAME, 1000, AUDIO_RATE), 0.4);
    m.finish(0.0, out.data());
    EXPECT_TRUE(silent(out));

    Frame l(AUDIO_FRAME);
    loud.read(l.data());
    m.clear();
    m.add(l.data());
    m.add(l.data());
    m.finish(1.0, out.data());
    for (int i = 0; i < AUDIO_FRAME; i++) {
        // Same sign as the input, never turned over.
        EXPECT_GE(static_cast<int>(out[i]) * l[i], 0) << i;
        if (l[i] > 20000) {
            EXPECT_EQ(32767, out[i]);
        }
    }
}

TEST(WavFiles, WrittenFramesReadBackAndForeignFormsAreRefusedWithTheReason)
{
    harness::ScratchHome home;
    std::string path = home.path() + "/tone.wav";
    ToneSource tone(440);
    std::vector<Frame> written;
    {
        WavSink sink(path.c_str());
        ASSERT_TRUE(sink.ok()) << sink.error();
        for (int i = 0; i < 3; i++) {
            Frame f(AUDIO_FRAME);
            tone.read(f.data());
            ASSERT_TRUE(sink.write(f.data()));
            written.push_back(f);
        }
        // Readable whole while still being written.
        WavSource early(path.c_str(), false);
        ASSERT_TRUE(early.ok()) << early.error();
        Frame f(AUDIO_FRAME);
        for (int i = 0; i < 3; i++)
            ASSERT_TRUE(early.read(f.data()));
        EXPECT_FALSE(early.read(f.data()));
    }
    WavSource looped(path.c_str(), true);
    ASSERT_TRUE(looped.ok());
    Frame f(AUDIO_FRAME);
    for (int i = 0; i < 7; i++) {
        ASSERT_TRUE(looped.read(f.data()));
        EXPECT_EQ(written[i % 3], f) << "frame " << i;
    }

    // Hand-made headers: 44.1 kHz, 8-bit, and cut short.
    auto make = [&](const char* name, uint32_t rate, int bits, size_t cut) {
        unsigned char h[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E',
                               'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   1,   0};
        for (int i = 0; i < 4; i++)
            h[24 + i] = static_cast<unsigned char>(rate >> (8 * i));
        h[34] = static_cast<unsigned char>(bits);
        std::memcpy(h + 36, "data", 4);
        std::string p = home.path() + "/" + name;
        std::FILE* out = std::fopen(p.c_str(), "wb");
        std::fwrite(h, 1, cut, out);
        std::fclose(out);
        return p;
    };
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {make("cd.wav", 44100, 16, 44), "44100 Hz"},
        {make("8bit.wav", 48000, 8, 44), "8 bits"},
        {make("cut.wav", 48000, 16, 30), "WAV"},
        {make("riff.wav", 48000, 16, 10), "not a WAV file"},
        {home.path() + "/absent.wav", "cannot open"},
    };
    for (const Case& c : cases) {
        WavSource s(c.path.c_str(), true);
        EXPECT_FALSE(s.ok()) << c.path;
        EXPECT_NE(std::string::npos, s.error().find(c.reason)) << s.error();
        EXPECT_FALSE(s.read(f.data()));
        EXPECT_TRUE(silent(f));
    }
}
