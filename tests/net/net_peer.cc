// A participant for the network harness: joins what its manager starts,
// opens channel 0 (UDP, or the session's multicast group), sends numbered
// datagrams at a fixed rate and counts what arrives from each peer. On
// SIGUSR2 it prints its counters, on SIGTERM or at the end of its time it
// prints them once more and exits with 0.
//
//   net_peer [-s seconds] [-r datagrams-per-second] [-b bytes]
//
// Counter block (standard error):
//   DUMP BEGIN
//   ME login@host
//   TX datagrams=N bytes=N
//   PEER login@host rx=N bytes=N last=SEQ reordered=N lat_us=SUM max_us=N state=in|gone
//   STRAY datagrams=N
// (max_us: the longest one-way delay since the previous block)
//   DUMP END

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "conf/NetData.h"
#include "conf/Prog.h"
#include "conf/tests/PollClient.h"
#include "net/SockOps.h"

namespace {

volatile sig_atomic_t g_term = 0;
volatile sig_atomic_t g_dump = 0;

void on_term(int)
{
    g_term = 1;
}

void on_dump(int)
{
    g_dump = 1;
}

const char kMagic[4] = {'N', 'H', 'D', '1'};
// Magic, sequence number, sending time: the hosts share one clock, so the
// receiver can tell each datagram's one-way delay.
const int kHeader = 16;

long long now_us()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}
// Catch-up after a stalled loop is bounded, so a late tick never bursts.
const int kMostPerTick = 64;

struct Count {
    long rx = 0;
    long bytes = 0;
    long last = -1;
    long reordered = 0;
    long long lat_us = 0;
    long long max_us = 0;
    bool gone = false;
};

class Peer : public PollClient {
public:
    Peer(Prog* p, int rate, int bytes) : PollClient(p), rate_(rate), size_(bytes)
    {
        if (size_ < kHeader)
            size_ = kHeader;
        tick_ms = 5;
    }

    int ctl_dispatch(ConfEvent ev, ConfUser* user, Msg* msg) override;
    int dat_dispatch(int chnl, NetData* data) override;
    void tick() override;
    void dump();

private:
    void send_due();
    void count(ConfUser* who, const char* buf, int len);

    int rate_;
    int size_;
    bool in_conf_ = false;
    long long started_ms_ = 0;
    long slots_ = 0;  // sending times passed, sent or skipped
    long sent_ = 0;
    long sent_bytes_ = 0;
    long stray_ = 0;
    std::map<std::string, Count> peers_;
};

int Peer::ctl_dispatch(ConfEvent ev, ConfUser* user, Msg*)
{
    switch (ev) {
    case CE_LOST:
        std::fprintf(stderr, "LOST\n");
        stop = true;
        break;
    case CE_STARTED: {
        char name[64];
        int r0 = listen_video_datagrams(name, sizeof name);
        if (ttl >= 0)
            std::fprintf(stderr, "STARTED multicast %s listen=%d\n", name, r0);
        else
            std::fprintf(stderr, "STARTED unicast listen=%d\n", r0);
        announce_video();
        in_conf_ = true;
        started_ms_ = sockops::now_ms();
        slots_ = 0;
        break;
    }
    case CE_ENDED:
        std::fprintf(stderr, "ENDED\n");
        in_conf_ = false;
        break;
    case CE_USER_ADDED: {
        std::string k = key_of(user);
        // A participant that comes back is counted afresh.
        peers_[k] = Count();
        std::fprintf(stderr, "ADDED %s connect=%d\n", k.c_str(), user->connect(0));
        break;
    }
    case CE_USER_DELETED: {
        std::string k = key_of(user);
        auto it = peers_.find(k);
        if (it != peers_.end())
            it->second.gone = true;
        std::fprintf(stderr, "DELETED %s\n", k.c_str());
        break;
    }
    default:
        break;
    }
    return 0;
}

void Peer::count(ConfUser* who, const char* buf, int len)
{
    if (!who || who == c_me || len < kHeader || std::memcmp(buf, kMagic, 4) != 0) {
        if (who != c_me)
            ++stray_;
        return;
    }
    uint32_t seq;
    std::memcpy(&seq, buf + 4, 4);
    long long sent_us;
    std::memcpy(&sent_us, buf + 8, 8);
    long long lat = now_us() - sent_us;
    Count& c = peers_[key_of(who)];
    ++c.rx;
    c.bytes += len;
    if (lat >= 0) {
        c.lat_us += lat;
        c.max_us = std::max(c.max_us, lat);
    }
    if (static_cast<long>(seq) < c.last)
        ++c.reordered;
    else
        c.last = seq;
}

int Peer::dat_dispatch(int chnl, NetData* data)
{
    if (chnl != 0)
        return 0;
    std::vector<char> buf(65536);
    ConfUser* who = nullptr;
    int r;
    // Bounded, so one flooded socket cannot starve the control input.
    for (int i = 0; i < 256; ++i) {
        r = data->recvfrom(buf.data(), static_cast<int>(buf.size()), &who);
        // Nothing left, or a datagram of no participant (already dropped).
        if (r < 0 || (r == 0 && !who))
            break;
        count(who, buf.data(), r);
        who = nullptr;
    }
    return 0;
}

void Peer::send_due()
{
    long due = static_cast<long>((sockops::now_ms() - started_ms_) * rate_ / 1000);
    std::vector<char> buf(static_cast<size_t>(size_), 'x');
    std::memcpy(buf.data(), kMagic, 4);
    for (int i = 0; slots_ < due && i < kMostPerTick; ++i) {
        // Numbered by what was sent, so a skipped slot is no gap.
        uint32_t seq = static_cast<uint32_t>(sent_);
        std::memcpy(buf.data() + 4, &seq, 4);
        long long t = now_us();
        std::memcpy(buf.data() + 8, &t, 8);
        send_dat(0, buf.data(), size_);
        ++slots_;
        ++sent_;
        sent_bytes_ += size_;
    }
    // A loop that fell far behind skips rather than bursts.
    if (due - slots_ > rate_)
        slots_ = due;
}

void Peer::dump()
{
    std::string out = "DUMP BEGIN\nME " + key_of(c_me) + "\n";
    char line[512];
    std::snprintf(line, sizeof line, "TX datagrams=%ld bytes=%ld\n", sent_, sent_bytes_);
    out += line;
    for (const auto& p : peers_) {
        std::snprintf(line, sizeof line,
                      "PEER %s rx=%ld bytes=%ld last=%ld reordered=%ld lat_us=%lld max_us=%lld "
                      "state=%s\n",
                      p.first.c_str(), p.second.rx, p.second.bytes, p.second.last,
                      p.second.reordered, p.second.lat_us, p.second.max_us,
                      p.second.gone ? "gone" : "in");
        out += line;
    }
    // The longest delay is per interval between dumps.
    for (auto& p : peers_)
        p.second.max_us = 0;
    std::snprintf(line, sizeof line, "STRAY datagrams=%ld\nDUMP END\n", stray_);
    out += line;
    std::fputs(out.c_str(), stderr);
}

void Peer::tick()
{
    if (g_term)
        stop = true;
    if (g_dump) {
        g_dump = 0;
        dump();
    }
    if (in_conf_ && c_me && rate_ > 0)
        send_due();
}

}  // namespace

int main(int argc, char** argv)
{
    setvbuf(stderr, nullptr, _IOFBF, 1 << 16);
    int seconds = 60, rate = 30, bytes = 1000;
    int opt;
    while ((opt = getopt(argc, argv, "s:r:b:")) != -1) {
        int v = atoi(optarg);
        if (opt == 's' && v > 0)
            seconds = v;
        else if (opt == 'r' && v >= 0 && v <= 10000)
            rate = v;
        else if (opt == 'b' && v > 0 && v <= 60000)
            bytes = v;
        else {
            std::fprintf(stderr, "usage: net_peer [-s seconds] [-r rate] [-b bytes]\n");
            return 2;
        }
    }
    struct sigaction sa {};
    sa.sa_handler = on_term;
    sigaction(SIGTERM, &sa, nullptr);
    sa.sa_handler = on_dump;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR2, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    Prog prog(kVideoName, kFamilyVersion, 1, "lumenovid", 1);
    Peer* peer = new Peer(&prog, rate, bytes);
    if (peer->init(0) != 0) {
        std::fprintf(stderr, "Could not initialize conference\n");
        delete peer;
        return 1;
    }
    std::fprintf(stderr, "REGISTERED\n");
    std::fflush(stderr);
    peer->start_dispatch();
    // Output is flushed once per tick: the loop's own run_for slices.
    for (int left = seconds * 1000; left > 0 && !peer->stop; left -= 100) {
        peer->run_for(100);
        std::fflush(stderr);
    }
    peer->dump();
    std::fprintf(stderr, "EXIT\n");
    delete peer;
    return 0;
}
