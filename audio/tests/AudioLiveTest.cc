// The audio program in conferences on loopback: real managers, the
// registry, three participants with tone sources and WAV sinks. What one
// hears is judged by the frequencies in the last half second of its file.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/RawUdp.h"
#include "audio/AudioEncoder.h"
#include "audio/AudioFormat.h"
#include "audio/AudioPacket.h"
#include "audio/Mixer.h"
#include "audio/ToneDetect.h"
#include "audio/ToneSource.h"
#include "audio/WavSink.h"
#include "audio/WavSource.h"
#include "conf/tests/Conference.h"
#include "conf/tests/Services.h"
#include "tests/harness/Process.h"
#include "tests/harness/ScratchHome.h"

using conftest::Instance;

namespace {

typedef std::vector<int16_t> Samples;

// The last frames of a WAV file that is still being written.
Samples last_frames(const std::string& path, int frames)
{
    WavSource s(path.c_str(), false);
    std::vector<Samples> all;
    Samples f(AUDIO_FRAME);
    while (s.ok() && s.read(f.data()))
        all.push_back(f);
    Samples out;
    for (size_t i = all.size() > static_cast<size_t>(frames) ? all.size() - frames : 0;
         i < all.size(); i++)
        out.insert(out.end(), all[i].begin(), all[i].end());
    return out;
}

// Waits (within a bound, never measuring) until what the file has
// lately holds passes the check.
bool hears(const std::string& path, const std::function<bool(const Samples&)>& check)
{
    for (int i = 0; i < 150; i++) {
        Samples s = last_frames(path, 25);
        if (s.size() == 25u * AUDIO_FRAME && check(s))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool has(const Samples& s, double hz)
{
    return tone_share(s.data(), static_cast<int>(s.size()), hz, AUDIO_RATE) > 0.1;
}

bool quiet(const Samples& s)
{
    for (int16_t v : s)
        if (v > 200 || v < -200)
            return false;
    return true;
}

class AudioLive : public ::testing::Test {
protected:
    void SetUp() override { REGISTRY_REQUIRED(); }

    void TearDown() override { leave_all(); }

    void leave_all()
    {
        harness::stop_all(aud);
        aud.clear();
        ins.clear();
        sinks.clear();
        dumps.clear();
    }

    // A participant whose audio program sends source and records to its
    // sink, with the further options and the settings file given.
    void join(const std::string& source, const std::vector<std::string>& options = {},
              const std::string& settings = "")
    {
        int i = static_cast<int>(ins.size());
        ins.push_back(std::make_unique<Instance>(i));
        if (!settings.empty())
            std::ofstream(ins.back()->home->path() + "/.lumeno-defaults") << settings << "\n";
        ASSERT_TRUE(ins.back()->start_manager()) << ins.back()->mgr->err();
        sinks.push_back(ins.back()->home->path() + "/heard.wav");
        std::vector<std::string> env = ins.back()->env();
        env.push_back("LUMENOAUD_SOURCE=" + source);
        env.push_back("LUMENOAUD_SINK=wav:" + sinks.back());
        std::vector<std::string> argv = {harness::bin_dir() + "/lumenoaud", "-nowindow"};
        argv.insert(argv.end(), options.begin(), options.end());
        aud.push_back(std::make_unique<harness::Process>(argv, env));
        ASSERT_TRUE(
            ins.back()->mgr->wait_for_stderr("application Lumeno Audio registered", 1, 15000))
            << ins.back()->mgr->err() << aud.back()->err();
        ASSERT_TRUE(aud.back()->wait_catches(SIGUSR1, 5000));
    }

    // The program's state dump, the last one only.
    std::string dump(size_t i)
    {
        aud[i]->signal(SIGUSR2);
        ++dumps[i];
        if (!aud[i]->wait_for_stderr("AudioApp::dump_end\n", dumps[i], 5000))
            return "";
        const std::string e = aud[i]->err();
        size_t end = e.rfind("AudioApp::dump_end\n");
        size_t from = e.rfind("ConfClient=", end);
        return from == std::string::npos ? "" : e.substr(from, end - from);
    }

    // A count of what participant i took from the one named by key.
    unsigned count(size_t i, const std::string& key, const std::string& what)
    {
        std::string d = dump(i);
        size_t at = d.find("AudioApp::peer=" + key + " ");
        if (at == std::string::npos)
            return ~0u;
        size_t line = d.find('\n', at), v = d.find(" " + what + "=", at);
        if (v == std::string::npos || v > line)
            return ~0u;
        return static_cast<unsigned>(std::atol(d.c_str() + v + what.size() + 2));
    }

    std::string state(size_t i, const std::string& key)
    {
        std::string d = dump(i);
        size_t at = d.find("AudioApp::peer=" + key + " state=");
        if (at == std::string::npos)
            return "";
        at += key.size() + 22;
        return d.substr(at, d.find(' ', at) - at);
    }

    std::vector<std::unique_ptr<Instance>> ins;
    std::vector<std::unique_ptr<harness::Process>> aud;
    std::vector<std::string> sinks;
    std::map<size_t, int> dumps;
};

// Packets of a tone another sender could send, far ahead in sequence.
std::vector<std::vector<unsigned char>> tone_packets(double hertz, int count)
{
    ToneSource tone(hertz);
    AudioEncoder enc;
    audio_hdr h;
    h.sender = 0x5eed5eed;
    h.sequence = 30000;
    h.timestamp = 1u << 30;
    std::vector<std::vector<unsigned char>> out;
    for (int i = 0; i < count; i++) {
        int16_t pcm[AUDIO_FRAME];
        tone.read(pcm);
        unsigned char opus[AUDIO_MAX_PAYLOAD];
        std::vector<unsigned char> p(AUDIO_MAX_PACKET);
        int n = enc.encode(pcm, opus, sizeof opus);
        p.resize(static_cast<size_t>(write_audio_packet(h, opus, n, p.data(), AUDIO_MAX_PACKET)));
        out.push_back(p);
        h.sequence++;
        h.timestamp += AUDIO_FRAME;
    }
    return out;
}

}  // namespace

// A sends 440 Hz, C 1000 Hz, B only listens: B hears both mixed; with
// A's microphone off only C's tone is left, with C's too nothing.
TEST_F(AudioLive, ToneArrivesMuteSilencesAndThreeAreMixed)
{
    join("tone:440");
    join("none");
    join("tone:1000");
    harness::Result r = ins[0]->lumeno({"start", ins[1]->mgraddr, ins[2]->mgraddr});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    for (auto& a : aud)
        ASSERT_TRUE(a->wait_for_stderr("Hearing ", 2, 20000)) << a->err();

    const std::string& b = sinks[1];
    EXPECT_TRUE(hears(b, [](const Samples& s) { return has(s, 440) && has(s, 1000); }))
        << aud[1]->err();
    // The sender's own sink holds the other sender only.
    EXPECT_TRUE(hears(sinks[0], [](const Samples& s) { return !has(s, 440) && has(s, 1000); }));

    aud[0]->signal(SIGUSR1);
    ASSERT_TRUE(aud[0]->wait_for_stderr("Microphone muted", 1, 5000));
    EXPECT_TRUE(hears(b, [](const Samples& s) { return !has(s, 440) && has(s, 1000); }));
    aud[2]->signal(SIGUSR1);
    EXPECT_TRUE(hears(b, quiet));
    aud[0]->signal(SIGUSR1);
    ASSERT_TRUE(aud[0]->wait_for_stderr("Microphone on", 1, 5000));
    EXPECT_TRUE(hears(b, [](const Samples& s) { return has(s, 440) && !has(s, 1000); }));

    // The end of the conference ends the streams, not the program; the
    // manager going away ends it.
    r = ins[0]->lumeno({"end"});
    ASSERT_EQ(0, r.exit_code) << r.out;
    for (auto& a : aud)
        EXPECT_TRUE(a->wait_for_stderr("The conference is over", 1, 10000)) << a->err();
    EXPECT_TRUE(hears(b, quiet));
    EXPECT_TRUE(aud[1]->running());
    ins[1]->mgr->signal(SIGTERM);
    EXPECT_TRUE(aud[1]->wait_exit(10000));
    EXPECT_EQ(0, aud[1]->exit_code());
    EXPECT_NE(std::string::npos, aud[1]->err().find("Conference connection lost"));
}

// A forger who sees the sealed audio from A to B and sends from A's own
// address: a stream of plain packets of another tone, sealed packets
// whose tag does not hold, and a sealed packet again. B drops and counts
// each and plays none of it while A's microphone is off.
TEST_F(AudioLive, ForgedTamperedAndReplayedAudioFromASendersAddressMakesNoSound)
{
    livetest::RawUdp raw;
    if (!raw.ok())
        GTEST_SKIP() << "raw sockets need root";
    join("tone:440");
    join("none");
    harness::Result r = ins[0]->lumeno({"start", ins[1]->mgraddr});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    for (auto& a : aud)
        ASSERT_TRUE(a->wait_for_stderr("Hearing ", 1, 20000)) << a->err();
    const std::string& b = sinks[1];
    ASSERT_TRUE(hears(b, [](const Samples& s) { return has(s, 440); })) << aud[1]->err();
    EXPECT_EQ("protected", state(1, ins[0]->key)) << aud[1]->err();
    EXPECT_EQ("protected", state(0, ins[1]->key));
    EXPECT_GT(count(1, ins[0]->key, "opened"), 0u);

    // Other tests may run beside this one: the datagram taken is one
    // between the two, both of whose ends A's dump names.
    const std::string d = dump(0);
    auto named = [&](const sockaddr_in& at) {
        return d.find("/" + std::to_string(ntohs(at.sin_port)) + "\n") != std::string::npos;
    };
    livetest::Datagram seen;
    bool caught = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!caught && std::chrono::steady_clock::now() < until)
        caught = raw.catch_one(0xD5, AUDIO_HEADER + 26, &seen, 1000) && named(seen.from) &&
                 named(seen.to);
    ASSERT_TRUE(caught) << "no sealed audio between the two on the wire";
    // A busy host may have dropped the caught datagram before B read it:
    // once sent again, B has surely taken it, and what follows are replays.
    ASSERT_TRUE(raw.send(seen.from, seen.to, seen.data));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const unsigned forged0 = count(1, ins[0]->key, "forged");
    const unsigned replayed0 = count(1, ins[0]->key, "replayed");

    aud[0]->signal(SIGUSR1);
    ASSERT_TRUE(aud[0]->wait_for_stderr("Microphone muted", 1, 5000));
    ASSERT_TRUE(hears(b, quiet));
    // Two seconds of a 1000 Hz stream, more than enough to take over a
    // stream that opened plain packets.
    std::vector<std::vector<unsigned char>> plain = tone_packets(1000, 100);
    unsigned sent = 0;
    for (auto& p : plain) {
        if (raw.send(seen.from, seen.to, p))
            ++sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(AUDIO_FRAME_MS));
    }
    const unsigned tampered = 10, replays = 3;
    EXPECT_TRUE(raw.tamper_and_replay(seen, tampered, replays));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Samples heard = last_frames(b, 100);
    EXPECT_FALSE(has(heard, 1000)) << "the forgery was played";
    EXPECT_TRUE(quiet(heard));

    unsigned p = ~0u;
    for (int t = 0; t < 20 && (p = count(1, ins[0]->key, "plain")) == 0; t++)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_GT(p, 0u);
    // The kernel may drop some of a burst before the program sees it.
    EXPECT_LE(p, sent);
    // The last of the burst may still be on its way to the program.
    for (int t = 0; t < 20 && (count(1, ins[0]->key, "forged") < forged0 + tampered ||
                               count(1, ins[0]->key, "replayed") < replayed0 + replays);
         t++)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(forged0 + tampered, count(1, ins[0]->key, "forged"));
    EXPECT_EQ(replayed0 + replays, count(1, ins[0]->key, "replayed"));
    for (size_t i = 0; i < aud.size(); i++)
        EXPECT_FALSE(livetest::shows_key(aud[i]->err() + ins[i]->mgr->err()));

    // A datagram longer than any sealed packet is dropped whole and
    // counted, never cut to fit and opened.
    auto dropped = [&](const std::string& what) {
        std::string d = dump(1);
        size_t at = d.find("AudioApp::" + what + "=");
        return at == std::string::npos
                   ? ~0u
                   : static_cast<unsigned>(std::atol(d.c_str() + at + what.size() + 11));
    };
    ASSERT_TRUE(raw.send(seen.from, seen.to,
                         std::vector<unsigned char>(AUDIO_MAX_PACKET + 64, seen.data[0])));
    for (int t = 0; t < 20 && dropped("oversize") != 1; t++)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(1u, dropped("oversize"));
    EXPECT_EQ(forged0 + tampered, count(1, ins[0]->key, "forged"));

    // Audio goes on once A speaks again.
    aud[0]->signal(SIGUSR1);
    EXPECT_TRUE(hears(b, [](const Samples& s) { return has(s, 440) && !has(s, 1000); }));
}

// The audio program announces itself before its user's video program:
// the peers hear of the video as well, and of the audio still.
TEST_F(AudioLive, AudioAnnouncedFirstLeavesTheVideoCapabilityToPeers)
{
    join("none");
    ins.push_back(std::make_unique<Instance>(1));
    Instance& b = *ins.back();
    ASSERT_TRUE(b.start_manager()) << b.mgr->err();
    ASSERT_TRUE(b.start_peer()) << b.mgr->err();
    harness::Result r = ins[0]->lumeno({"start", b.mgraddr});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    ASSERT_TRUE(aud[0]->wait_for_stderr("Adding audio to the conference", 1, 10000));
    const std::string a = ins[0]->key;
    ASSERT_TRUE(b.peer_says("ADDED " + a + " vcaps=0", 10000)) << b.peer->err();
    ASSERT_TRUE(ins[0]->start_peer()) << ins[0]->mgr->err();
    EXPECT_TRUE(b.peer_says("CAPS " + a + " vcaps=5 acaps=13", 10000)) << b.peer->err();
}

// A's microphone hears a steady hiss. Cleaned, as the setting asks, B
// hears it a good deal softer; the option overrides the setting, and a
// file source is left as it is when neither says.
TEST_F(AudioLive, CleanedMicrophoneSendsASteadyHissSofter)
{
    harness::ScratchHome files;
    const std::string hiss = files.path() + "/hiss.wav";
    {
        WavSink w(hiss.c_str());
        ASSERT_TRUE(w.ok()) << w.error();
        std::mt19937 rng(5);
        std::normal_distribution<double> g(0, 1000);
        int16_t f[AUDIO_FRAME];
        for (int k = 0; k < 100; k++) {
            for (int16_t& v : f)
                v = static_cast<int16_t>(g(rng));
            w.write(f);
        }
    }
    auto level = [](const Samples& s) {
        long n = static_cast<long>(s.size()) / AUDIO_FRAME, sum = 0;
        for (long k = 0; k < n; k++)
            sum += frame_level(s.data() + k * AUDIO_FRAME);
        return n > 0 ? sum / n : 0;
    };
    const struct {
        const char* what;
        std::vector<std::string> options;
        const char* settings;
        bool cleaned;
    } rows[] = {
        {"setting", {}, "LumenoAudio.EchoCancel: True", true},
        {"option over setting", {"-echocancel", "off"}, "LumenoAudio.EchoCancel: True", false},
        // A file is no microphone: left as it is unless asked.
        {"neither", {}, "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        join("loop:" + hiss, row.options, row.settings);
        join("none");
        harness::Result r = ins[0]->lumeno({"start", ins[1]->mgraddr});
        ASSERT_EQ(0, r.exit_code) << r.out << r.err;
        ASSERT_TRUE(aud[1]->wait_for_stderr("Hearing ", 1, 20000)) << aud[1]->err();
        EXPECT_NE(std::string::npos, dump(0).find(row.cleaned ? "echo_cancel=1" : "echo_cancel=0"));
        if (row.cleaned)
            EXPECT_TRUE(hears(sinks[1], [&](const Samples& s) {
                return level(s) > 20 && level(s) < 400;
            })) << level(last_frames(sinks[1], 25));
        else
            EXPECT_TRUE(hears(sinks[1], [&](const Samples& s) { return level(s) > 600; }))
                << level(last_frames(sinks[1], 25));
        leave_all();
    }
}
