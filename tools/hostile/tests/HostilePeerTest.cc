// Two honest participants and a hostile one in one conference on
// loopback, each with its own manager. While the hostile peer floods and
// forges, the honest ones must keep showing each other, never show the
// forgery as one of them, keep their memory flat and survive.

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conf/tests/Conference.h"
#include "conf/tests/Services.h"
#include "tests/harness/Xvfb.h"
#include "tools/hostile/VideoFlood.h"
#include "tools/hostile/tests/ProcFigures.h"
#include "video/VideoPacket.h"

using conftest::Instance;
using procfig::open_fds;
using procfig::rss_kb;

namespace {

// What the test reads from one honest participant's reports.
struct Stat {
    int frames = 0;
    long gap = 0;
    int forged = 0;
    int stills = 0;
};

// The last STAT line about key in text.
Stat last_stat(const std::string& text, const std::string& key)
{
    Stat s;
    std::string head = "STAT " + key + " ";
    size_t p = text.rfind(head);
    if (p != std::string::npos)
        std::sscanf(text.c_str() + p + head.size(), "frames=%d gap=%ld forged=%d stills=%d",
                    &s.frames, &s.gap, &s.forged, &s.stills);
    return s;
}

// Every "MEM heap=" figure in text, in order.
std::vector<long> heap_figures(const std::string& text)
{
    std::vector<long> v;
    const std::string head = "MEM heap=";
    for (size_t p = text.find(head); p != std::string::npos; p = text.find(head, p + 1))
        v.push_back(std::atol(text.c_str() + p + head.size()));
    return v;
}

// The number after name= on the line that begins with line, or -1.
long figure(const std::string& text, const std::string& line, const std::string& name)
{
    size_t p = text.find(line);
    size_t e = p == std::string::npos ? p : text.find('\n', p);
    size_t f = p == std::string::npos ? p : text.find(" " + name + "=", p);
    if (f == std::string::npos || f > e)
        return -1;
    return std::atol(text.c_str() + f + name.size() + 2);
}

class HostilePeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        REGISTRY_REQUIRED();
        xvfb = std::make_unique<harness::Xvfb>();
        ASSERT_TRUE(xvfb->ok()) << xvfb->error();
    }

    // The honest stand-in: it reports what it received on both channels
    // and its heap, which the video program cannot be asked for.
    std::vector<std::string> honest_argv(int colour)
    {
        return {harness::bin_dir() + "/hostile_video_peer", "40", std::to_string(colour)};
    }

    std::vector<std::string> env_of(const Instance& in)
    {
        std::vector<std::string> e = in.env();
        e.push_back("DISPLAY=" + xvfb->display_name());
        // A small quarantine keeps the sanitizer's own retention out of
        // the resident size that the test watches.
        e.push_back("ASAN_OPTIONS=quarantine_size_mb=4:detect_leaks=1");
        return e;
    }

    // Managers for the hostile peer (ins[0]) and two honest participants,
    // and the honest participants registered with theirs. Logins follow
    // the slots, and of two participants the one with the greater login
    // makes their stream connection.
    void start_participants(int hostile_slot)
    {
        for (int i = 0; i < 3; ++i) {
            int slot = i == 0 ? hostile_slot : i - (i <= hostile_slot ? 1 : 0);
            ins.push_back(std::make_unique<Instance>(slot));
            ASSERT_TRUE(ins.back()->start_manager()) << ins.back()->mgr->err();
        }
        for (int i = 1; i < 3; ++i) {
            ins[i]->peer = std::make_unique<harness::Process>(honest_argv(i - 1), env_of(*ins[i]));
            ASSERT_TRUE(ins[i]->peer_says("REGISTERED", 25000)) << ins[i]->peer->err();
        }
    }
    void start_hostile(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {harness::bin_dir() + "/hostile_peer"};
        argv.insert(argv.end(), args.begin(), args.end());
        ins[0]->peer = std::make_unique<harness::Process>(argv, env_of(*ins[0]));
        ASSERT_TRUE(ins[0]->peer_says("REGISTERED", 25000)) << ins[0]->peer->err();
    }
    void lumeno(Instance& from, const std::vector<std::string>& args)
    {
        harness::Result r = from.lumeno(args);
        ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    }
    Instance& honest(int i) { return *ins[static_cast<size_t>(i + 1)]; }
    Instance& other(int i) { return *ins[static_cast<size_t>(2 - i)]; }

    // Once both honest participants see each other: what they have seen
    // so far and their resident sizes.
    void warm()
    {
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(honest(i).peer_says("STAT " + other(i).key + " frames=", 10000))
                << honest(i).peer->err();
        for (int i = 0; i < 2; ++i) {
            honest(i).peer_says("\x01", 500);  // collect the reports so far
            rss0[i] = rss_kb(honest(i).peer->pid());
            fds0[i] = open_fds(honest(i).peer->pid());
            before[i] = last_stat(honest(i).peer->err(), other(i).key);
        }
    }

    // Once the hostile peer is done, the honest ones end; each must have
    // gone on seeing the other throughout, never shown a forgery as the
    // other, kept its memory flat and come through unharmed.
    void expect_unharmed()
    {
        ASSERT_TRUE(ins[0]->peer_says("ATTACKED", 25000)) << ins[0]->peer->err();
        long rss1[2];
        int fds1[2];
        for (int i = 0; i < 2; ++i) {
            honest(i).peer_says("\x01", 1000);  // the last of it drains
            rss1[i] = rss_kb(honest(i).peer->pid());
            fds1[i] = open_fds(honest(i).peer->pid());
        }
        for (int i = 0; i < 2; ++i) {
            honest(i).peer->signal(SIGTERM);
            ASSERT_TRUE(honest(i).peer->wait_exit(10000));
        }
        const std::string& hostile = ins[0]->peer->err();
        std::printf("%s\n", hostile.substr(hostile.find("ATTACKED")).c_str());
        for (int i = 0; i < 2; ++i) {
            const std::string& out = honest(i).peer->err();
            SCOPED_TRACE(honest(i).key);
            std::printf("%s: %s", honest(i).key.c_str(), out.substr(out.rfind("FINAL")).c_str());
            EXPECT_EQ(0, honest(i).peer->exit_code()) << out;
            EXPECT_EQ(std::string::npos, out.find("Sanitizer")) << out;
            Stat after = last_stat(out, other(i).key);
            EXPECT_GT(after.frames - before[i].frames, 50) << out;
            EXPECT_LT(after.gap, 1000) << out;
            EXPECT_EQ(0, after.forged) << out;
            EXPECT_GT(after.stills, before[i].stills) << out;
            // Flat memory: the heap ends where it was once warm, and the
            // resident size grew by little.
            std::vector<long> heap = heap_figures(out);
            ASSERT_GT(heap.size(), 4u) << out;
            EXPECT_LT(heap.back() - heap[2], 2L << 20) << out;
            EXPECT_LT(rss1[i] - rss0[i], 16L * 1024) << "rss " << rss0[i] << " -> " << rss1[i];
            // Descriptors too, however many connections the peer opens.
            EXPECT_LT(fds1[i] - fds0[i], 24) << "fds " << fds0[i] << " -> " << fds1[i];
        }
    }

    std::unique_ptr<harness::Xvfb> xvfb;
    std::vector<std::unique_ptr<Instance>> ins;
    long rss0[2] = {};
    int fds0[2] = {};
    Stat before[2];
};

// The hostile peer starts the conference and has the greatest login, so
// the stream connections are its to make, and to make again each time a
// receiver drops one.
TEST_F(HostilePeer, FloodsForgeriesAndBrokenRecordsHarmNobody)
{
    start_participants(2);
    start_hostile({"-seconds", "30", "-start", "2500", "-flood", "6000", "-rate", "2000", "-stall",
                   "1000", "-connections", "200"});
    lumeno(*ins[0], {"start", honest(0).mgraddr, honest(1).mgraddr});
    warm();
    expect_unharmed();
    const std::string& hostile = ins[0]->peer->err();
    EXPECT_GT(figure(hostile, "ATTACKED", "datagrams"), 10000) << hostile;
    EXPECT_GT(figure(hostile, "ATTACKED", "forged"), 1000) << hostile;
    EXPECT_EQ(std::string::npos, hostile.find("SKIPPED")) << hostile;
    for (int i = 0; i < 2; ++i) {
        const std::string& out = honest(i).peer->err();
        // The half-record followed by silence was given up by the receiver.
        EXPECT_NE(std::string::npos, out.find("inside a record")) << out;
        // The forgery from the hostile peer's own address is its own.
        EXPECT_GT(last_stat(out, ins[0]->key).forged, 0) << out;
    }
}

// A peer that joins late, with the least login, and takes the stream
// connections the others make to it without ever answering them.
TEST_F(HostilePeer, LateJoinerThatNeverAnswersHoldsNobodyUp)
{
    start_participants(0);
    start_hostile({"-seconds", "20", "-start", "500", "-flood", "5000", "-rate", "500", "-mute"});
    lumeno(honest(0), {"start", honest(1).mgraddr});
    warm();
    lumeno(honest(0), {"add", ins[0]->mgraddr});
    expect_unharmed();
    for (int i = 0; i < 2; ++i) {
        const std::string& out = honest(i).peer->err();
        EXPECT_NE(std::string::npos, out.find("ADDED " + ins[0]->key)) << out;
        EXPECT_NE(std::string::npos, out.find("no answer on channel 1")) << out;
    }
}

// Over one cycle the flood reaches every refusal of the receiver's
// checks, accepted headers too, and datagrams past what it reads.
TEST(VideoFlood, ReachesEveryCheckOfAReceiver)
{
    VideoFlood f(7);
    std::vector<unsigned char> p;
    int status[PACKET_POSITION + 1] = {};
    size_t longest = 0;
    for (int i = 0; i < VideoFlood::KINDS * VideoFlood::bound_cases(); ++i) {
        f.next(&p);
        rtp_hdr rh;
        cellb_hdr ch;
        ++status[parse_video_packet(p.data(), static_cast<int>(p.size()), &rh, &ch)];
        longest = std::max(longest, p.size());
    }
    for (int s = PACKET_OK; s <= PACKET_POSITION; ++s)
        EXPECT_GT(status[s], 0) << video_packet_status_text(static_cast<VIDEO_PACKET_STATUS>(s));
    EXPECT_GT(longest, static_cast<size_t>(VIDEO_MAX_PACKET));
    EXPECT_LE(longest, static_cast<size_t>(VideoFlood::kMaxOversized));
}

}  // namespace
