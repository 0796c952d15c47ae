#ifndef TESTS_NET_TESTNET_H
#define TESTS_NET_TESTNET_H

#include <memory>
#include <string>
#include <vector>

#include "tests/net/Bridge.h"
#include "tests/net/Participant.h"
#include "tests/net/TestHost.h"

namespace nettest {

struct NetOptions {
    int hosts = 3;
    bool multicast = false;
    bool with_x = true;
    // The participant program and its arguments; "{bin}" stands for the
    // directory of the built programs. Empty: the harness's own client.
    std::vector<std::string> participant;
    // Extra environment of the participants ("NAME=value").
    std::vector<std::string> env;
    // Lines of the settings file every participant reads at start
    // (.lumeno-defaults in its home), e.g. "LumenoVideo.MotionSpeed: 30".
    std::vector<std::string> settings;
    // The harness client's sending rate, datagram size and lifetime.
    int rate = 30;
    int bytes = 1000;
    int lifetime_s = 300;
    // Links that delay every frame (through virtual switches), in ms.
    int delay_ms = 0;
    int jitter_ms = 0;
    // (video program, participant killed) a high-quality still on its way
    // when the kill comes.
    bool still = true;
};

// Figures over one measured interval; index by host. Shares are what a
// receiver got of what the sender sent, -1 where unknown.
struct Window {
    double seconds = 0;
    std::vector<bool> alive;
    std::vector<bool> dumped;
    std::vector<double> cpu_pct;
    std::vector<double> x_cpu_pct;  // the host's X server, -1 without one
    std::vector<long> rss_kb;
    std::vector<int> fds;
    std::vector<double> tx_rate;                    // datagrams sent per second
    std::vector<std::vector<double>> rx_rate;       // [receiver][sender] per second
    std::vector<std::vector<double>> share;         // [receiver][sender]
    std::vector<std::vector<int>> listed;           // 1 in, 0 absent, -1 gone
    std::vector<long> reordered;                    // by receiver, in the interval
    std::vector<std::vector<double>> delay_ms;      // mean one-way delay, -1 unknown
    std::vector<std::vector<double>> max_delay_ms;  // longest in the interval
    std::vector<double> app_tx_kBps;                // as the program counts its payload
    std::vector<double> app_rx_kBps;
    std::vector<double> wire_tx_kBps;
    std::vector<double> wire_rx_kBps;
    std::vector<double> rcvbuf_drops;  // per second, by receiving host

    // Smallest share between any two of these hosts (1 when none).
    double min_share(const std::vector<int>& hosts) const;
    double mean_share(const std::vector<int>& hosts) const;
};

// Thrown out of a wait once interrupt() was called, so that everything
// made so far is removed on the way out.
struct Interrupted {};

// A test network: the bridge, N hosts and one participant per host.
// Everything is removed with the object, in reverse order.
class TestNet {
public:
    explicit TestNet(const NetOptions& opts);
    ~TestNet();
    TestNet(const TestNet&) = delete;
    TestNet& operator=(const TestNet&) = delete;

    // Why a test network cannot be made here, or empty when it can.
    static std::string unavailable(bool with_x);
    // Safe in a signal handler: the next wait throws Interrupted.
    static void interrupt();

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    int size() const { return static_cast<int>(hosts_.size()); }
    TestHost& host(int i) { return *hosts_[i]; }
    Participant& participant(int i) { return *peers_[i]; }
    Bridge& bridge() { return *bridge_; }
    bool counters() const { return opts_.participant.empty(); }
    std::vector<int> all() const;

    // One participant per host, each registered with its manager.
    bool start_participants(int timeout_ms = 20000);
    // The conference, started at host 0's manager, with every participant
    // ready there and, for the harness client, every one seeing the rest.
    bool form_conference(int timeout_ms = 20000);
    // A new participant on host i, after the last one died, added to the
    // running conference as a late joiner; true once all see all again.
    bool rejoin(int i, int timeout_ms = 20000);
    // Participants host 0's manager lists as ready.
    int ready_at_hub();
    // Until every listed host sees every other listed host, and each sees
    // the hosts in gone as gone (or absent); false on timeout.
    bool wait_views(const std::vector<int>& among, const std::vector<int>& gone, int timeout_ms);
    // Waits while keeping every participant's output drained.
    void pause(int ms);
    Window measure(int ms);
    // Host index of a dotted address, -1 for none.
    int host_of(const std::string& addr) const;

private:
    struct Snap {
        std::vector<ProcSample> proc;
        std::vector<ProcSample> xserver;
        std::vector<Dump> dumps;
        std::vector<WireCount> wire;
    };
    Snap snap();
    std::vector<std::string> participant_argv() const;
    std::unique_ptr<Participant> new_participant(int i);
    bool registered(int i, long long end_ms);
    bool conference_ready(long long end_ms);

    NetOptions opts_;
    std::string error_;
    std::unique_ptr<Bridge> bridge_;
    std::vector<std::unique_ptr<TestHost>> hosts_;
    std::vector<std::unique_ptr<Participant>> peers_;
};

}  // namespace nettest

#endif
