#ifndef TESTS_NET_PARTICIPANT_H
#define TESTS_NET_PARTICIPANT_H

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/harness/Process.h"

namespace nettest {

class TestHost;

// What a participant says it received from one peer.
struct PeerCount {
    long rx = 0;  // datagrams (or frames)
    long bytes = 0;
    long reordered = 0;
    long last = -1;        // highest sequence number seen
    long long lat_us = 0;  // sum of one-way delays
    long long max_us = 0;  // longest one-way delay since the last dump
    bool gone = false;     // the participant saw the peer leave
};

// One state dump, read from the participant's error output after SIGUSR2.
// The harness's own client prints its counter block (TX and PEER lines);
// any other program is read for lines that name a peer by its key
// (login@dotted-address) and carry "frames=N" (or "frames: N"), and for
// its own byte counts.
struct Dump {
    bool ok = false;
    long tx = 0;
    long long tx_bytes = 0;
    // Payload bytes the program counted itself: the harness client's
    // datagrams, or a dump's "bytes_sent=N" and "bytes_received=N".
    long long rx_bytes = 0;
    // By the peer's address, the host part of its key.
    std::map<std::string, PeerCount> peers;
};

// The process figures the harness samples from /proc.
struct ProcSample {
    long long t_ms = 0;
    double cpu_s = 0;
    long rss_kb = 0;
    int fds = 0;
    bool alive = false;
};

// One participant program running inside a test host.
class Participant {
public:
    // counters: the program prints the harness client's counter block.
    Participant(const TestHost& host, const std::vector<std::string>& argv,
                const std::vector<std::string>& env, bool counters);

    pid_t pid() const { return proc_->pid(); }
    bool running() { return proc_->running(); }
    ProcSample proc_sample() const { return sample(proc_->pid()); }
    // The same figures of any process.
    static ProcSample sample(pid_t pid);
    // Asks for a dump and reads it; not ok when none came in time.
    Dump dump(int timeout_ms = 3000);
    // The same in two steps, so that many participants dump at one moment.
    void request_dump();
    Dump read_dump(int timeout_ms = 3000);
    void signal(int sig) { proc_->signal(sig); }
    bool wait_exit(int timeout_ms) { return proc_->wait_exit(timeout_ms); }
    harness::Process& proc() { return *proc_; }
    // Reads pending output so the program never blocks on a full pipe.
    void drain() { proc_->wait_for_stderr("\x01", 1, 1); }

    // The line every dump of the video program carries once, and its first.
    static const char kDumpMark[];
    static const char kDumpStart[];
    static Dump parse_counters(const std::string& block);
    static Dump parse_frames(const std::string& text);

private:
    std::unique_ptr<harness::Process> proc_;
    bool counters_;
    int dumps_ = 0;
    bool asked_ = false;
    size_t asked_at_ = 0;
    int marks_ = 0;  // dump marks printed before the last request
};

}  // namespace nettest

#endif
