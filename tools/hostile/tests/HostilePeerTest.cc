// Two honest participants and a hostile one in one conference on
// loopback, each with its own manager. While the hostile peer floods and
// forges, the honest ones must keep showing each other, never show the
// forgery as one of them, keep their memory flat and survive.

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conf/tests/Conference.h"
#include "conf/tests/Services.h"
#include "tests/harness/Xvfb.h"
#include "tools/hostile/VideoFlood.h"
#include "video/VideoPacket.h"

using conftest::Instance;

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

long rss_kb(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

class HostilePeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        REGISTRY_REQUIRED();
        xvfb = std::make_unique<harness::Xvfb>();
        ASSERT_TRUE(xvfb->ok()) << xvfb->error();
    }

    // The honest participant's command. The video application takes its
    // place once it joins conferences: its argv here, and the STAT and MEM
    // figures from its own reports.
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

    std::unique_ptr<harness::Xvfb> xvfb;
};

TEST_F(HostilePeer, HonestParticipantsKeepSeeingEachOther)
{
    // Honest ones first; the hostile peer starts the conference, so the
    // stream connections are its to make and to make again.
    std::vector<std::unique_ptr<Instance>> ins;
    for (int i = 0; i < 3; ++i) {
        ins.push_back(std::make_unique<Instance>(i));
        ASSERT_TRUE(ins.back()->start_manager()) << ins.back()->mgr->err();
    }
    Instance& bad = *ins[2];
    for (int i = 0; i < 2; ++i) {
        ins[i]->peer = std::make_unique<harness::Process>(honest_argv(i), env_of(*ins[i]));
        ASSERT_TRUE(ins[i]->peer_says("REGISTERED", 25000)) << ins[i]->peer->err();
    }
    bad.peer = std::make_unique<harness::Process>(
        std::vector<std::string>{harness::bin_dir() + "/hostile_peer", "-seconds", "30", "-start",
                                 "1500", "-flood", "6000", "-rate", "2000", "-stall", "1000"},
        env_of(bad));
    ASSERT_TRUE(bad.peer_says("REGISTERED", 25000)) << bad.peer->err();
    harness::Result r = bad.lumeno({"start", ins[0]->mgraddr, ins[1]->mgraddr});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;

    // Warm: both honest participants see each other before the attack.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(ins[i]->peer_says("STAT " + ins[1 - i]->key + " frames=", 10000))
            << ins[i]->peer->err();
    std::vector<long> rss0;
    std::vector<Stat> before;
    for (int i = 0; i < 2; ++i) {
        ins[i]->peer_says("\x01", 1000);  // collect a second of reports
        rss0.push_back(rss_kb(ins[i]->peer->pid()));
        before.push_back(last_stat(ins[i]->peer->err(), ins[1 - i]->key));
    }

    ASSERT_TRUE(bad.peer_says("ATTACKED", 25000)) << bad.peer->err();
    // A moment for the last of it to drain, then the honest ones end.
    for (int i = 0; i < 2; ++i)
        ins[i]->peer_says("\x01", 1000);
    std::vector<long> rss1;
    for (int i = 0; i < 2; ++i) {
        rss1.push_back(rss_kb(ins[i]->peer->pid()));
        ins[i]->peer->signal(SIGTERM);
        ASSERT_TRUE(ins[i]->peer->wait_exit(10000));
    }

    std::string hostile = bad.peer->err();
    EXPECT_GT(figure(hostile, "ATTACKED", "datagrams"), 10000) << hostile;
    EXPECT_GT(figure(hostile, "ATTACKED", "forged"), 1000) << hostile;
    EXPECT_EQ(std::string::npos, hostile.find("SKIPPED")) << hostile;

    std::printf("%s\n", hostile.substr(hostile.find("ATTACKED")).c_str());
    for (int i = 0; i < 2; ++i) {
        const std::string& out = ins[i]->peer->err();
        SCOPED_TRACE(ins[i]->key);
        std::printf("%s: %s", ins[i]->key.c_str(), out.substr(out.rfind("FINAL")).c_str());
        EXPECT_EQ(0, ins[i]->peer->exit_code()) << out;
        EXPECT_EQ(std::string::npos, out.find("Sanitizer")) << out;
        // Frames from the other one all along, and never the forgery.
        Stat after = last_stat(out, ins[1 - i]->key);
        EXPECT_GT(after.frames - before[i].frames, 100) << out;
        EXPECT_LT(after.gap, 1000) << out;
        EXPECT_EQ(0, after.forged) << out;
        EXPECT_GT(after.stills, before[i].stills) << out;
        // The half-record followed by silence was given up by the receiver.
        EXPECT_NE(std::string::npos, out.find("inside a record")) << out;
        // The forgery from the hostile peer's own address is its own.
        EXPECT_GT(last_stat(out, bad.key).forged, 0) << out;
        // Flat memory: the heap ends where it was once warm, and the
        // resident size grew by little.
        std::vector<long> heap = heap_figures(out);
        ASSERT_GT(heap.size(), 4u) << out;
        EXPECT_LT(heap.back() - heap[2], 2L << 20) << out;
        EXPECT_LT(rss1[i] - rss0[i], 16L * 1024) << "rss " << rss0[i] << " -> " << rss1[i];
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
