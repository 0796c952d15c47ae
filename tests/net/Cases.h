#ifndef TESTS_NET_CASES_H
#define TESTS_NET_CASES_H

#include <string>
#include <vector>

#include "tests/net/TestNet.h"

// The harness's cases. Each makes its own test network, forms a
// conference across it, measures, removes everything and returns its
// figures with the tables it printed. Every wait is bounded.
namespace nettest {

struct CaseResult {
    virtual ~CaseResult() = default;
    bool ran = false;  // network and conference came up
    std::string error;
    std::string report;  // the printed tables
    double form_ms = 0;  // from "lumeno start" to every participant seeing every other
};

struct ScaleResult : CaseResult {
    Window w;
};

struct LossRow {
    double percent = 0;
    long long dropped = 0;
    Window w;
};

struct LossResult : CaseResult {
    std::vector<LossRow> rows;
};

struct PartitionResult : CaseResult {
    std::vector<int> side_a, side_b;
    Window before, during, after;
    double across_before = 0, across_during = 0, across_after = 0;
};

struct KillResult : CaseResult {
    int victim = -1;
    bool noticed = false;  // the hub and every other participant let it go
    double notice_ms = 0;
    int registry_before = 0;  // the victim's entries in its host's registry
    int registry_after = -1;
    // (video program killed) what it was doing: sending a high-quality
    // still, or why that could not be arranged
    bool mid_still = false;
    std::string still_note;
    bool victim_exited = false;  // (manager killed) the participant ended
    int victim_status = -1;
    Window after;  // the rest, carrying on
    // (participant killed) a new one on the victim's host, added again
    bool rejoined = false;
    double rejoin_ms = 0;
    Window back;
};

struct DelayResult : CaseResult {
    Window w;
    double mean_delay_ms = 0;
    double max_delay_ms = 0;
    long reordered = 0;
};

struct RampStep {
    int rate = 0;
    double min_share = 0;
    double max_cpu = 0;
    double wire_tx_kBps = 0;  // all hosts
};

struct RampResult : CaseResult {
    std::vector<RampStep> steps;
    int held = 0;  // highest rate at which every participant got 95% of every peer
};

struct SoakResult : CaseResult {
    std::vector<Window> samples;
};

ScaleResult run_scale(const NetOptions& opts, int window_ms);
LossResult run_loss(const NetOptions& opts, const std::vector<double>& percents, int window_ms);
PartitionResult run_partition(const NetOptions& opts, int window_ms);
KillResult run_kill_participant(const NetOptions& opts, int window_ms);
KillResult run_kill_manager(const NetOptions& opts, int window_ms);
// The harness client's rate doubled from opts.rate, a fresh conference
// each step, until a participant gets less than 95% of a peer's
// datagrams, a participant's CPU passes 90%, or max_rate is passed.
RampResult run_ramp(const NetOptions& opts, int window_ms, int max_rate);
// Links that delay by opts.delay_ms, give or take opts.jitter_ms.
DelayResult run_delay(const NetOptions& opts, int window_ms);
SoakResult run_soak(const NetOptions& opts, int minutes, int sample_s);

// The per-participant and per-pair tables of one window.
std::string window_tables(const std::string& title, TestNet& net, const Window& w);
std::string describe(const NetOptions& opts);

}  // namespace nettest

#endif
