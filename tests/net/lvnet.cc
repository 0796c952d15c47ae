// The network harness's driver: makes test hosts as network namespaces on
// a bridge, forms a conference across them and prints the figures of the
// chosen cases. See tests/net/README.md.

#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/net/Cases.h"

namespace {

// Printed for an unknown option, for -h, for a value out of range and for an unknown case name;
// main returns 2 after each. The doubled percent signs reach the terminal as one, since the text
// is a format string.
void usage()
{
    std::fprintf(
        stderr,
        "usage: lvnet [-n hosts] [-m unicast|multicast|both] [-w seconds] [-r rate]\n"
        "             [-b bytes] [-l loss%%,...] [-M soak-minutes] [-S sample-seconds]\n"
        "             [-d delay-ms] [-j jitter-ms] [-R max-rate] [-p 'participant command']\n"
        "             [-e NAME=value]... [-f 'Setting: value']... [-X] case...\n"
        "cases: scale ramp loss delay partition killpeer killmgr soak all\n");
}

// Splits at runs of white space and knows no quoting: "prog -a 'b c'" gives four words, the last
// two with a quote mark still attached. An empty string gives an empty vector.
std::vector<std::string> words(const std::string& s)
{
    std::istringstream in(s);
    std::vector<std::string> v;
    for (std::string w; in >> w;)
        v.push_back(w);
    return v;
}

// The names main accepts. "all" is not among them: main replaces it beforehand, and only when it
// is the sole case given, so "all soak" is refused. A name added here needs its own branch in
// run_case, or it runs as soak.
const char* const kCases[] = {"scale",     "ramp",     "loss",    "delay",
                              "partition", "killpeer", "killmgr", "soak"};

// What the command line sets for single cases rather than for the network as a whole, which
// NetOptions holds. main fills window_ms from its own count of seconds, so the default here is
// replaced.
struct Settings {
    int window_ms = 5000;
    int minutes = 30;
    int sample_s = 60;
    int delay = 200;
    int jitter = 50;
    int max_rate = 4000;
    std::vector<double> losses = {0, 1, 10, 30};
};

// One case on its own test network; wire_kBps adds the scale case's
// traffic on the wire.
std::unique_ptr<nettest::CaseResult> run_case(const std::string& c, nettest::NetOptions o,
                                              const Settings& s, double& wire_kBps)
{
    if (c == "scale") {
        auto r = std::make_unique<nettest::ScaleResult>(nettest::run_scale(o, s.window_ms));
        // Summed over the hosts and added to what is there, so naming scale twice adds up both
        // runs.
        for (double v : r->w.wire_tx_kBps)
            wire_kBps += v;
        return r;
    }
    if (c == "ramp")
        return std::make_unique<nettest::RampResult>(nettest::run_ramp(o, s.window_ms, s.max_rate));
    if (c == "loss")
        return std::make_unique<nettest::LossResult>(nettest::run_loss(o, s.losses, s.window_ms));
    if (c == "delay") {
        // The options came by value, so the delayed links stay with this case.
        o.delay_ms = s.delay;
        o.jitter_ms = s.jitter;
        return std::make_unique<nettest::DelayResult>(nettest::run_delay(o, s.window_ms));
    }
    if (c == "partition")
        return std::make_unique<nettest::PartitionResult>(nettest::run_partition(o, s.window_ms));
    if (c == "killpeer")
        return std::make_unique<nettest::KillResult>(nettest::run_kill_participant(o, s.window_ms));
    if (c == "killmgr")
        return std::make_unique<nettest::KillResult>(nettest::run_kill_manager(o, s.window_ms));
    // Whatever is left is soak, because main has checked every name against kCases.
    return std::make_unique<nettest::SoakResult>(nettest::run_soak(o, s.minutes, s.sample_s));
}

// The running case unwinds at its next wait and removes what it made.
void on_signal(int)
{
    nettest::TestNet::interrupt();
}

}  // namespace

int main(int argc, char** argv)
{
    nettest::NetOptions base;
    base.hosts = 4;
    std::string mode = "unicast";
    Settings set;
    int window_s = 5;
    int opt;
    while ((opt = getopt(argc, argv, "n:m:w:r:b:l:M:S:d:j:R:p:e:f:Xh")) != -1) {
        switch (opt) {
        case 'n':
            base.hosts = std::atoi(optarg);
            break;
        case 'm':
            mode = optarg;
            break;
        case 'w':
            window_s = std::atoi(optarg);
            break;
        case 'r':
            base.rate = std::atoi(optarg);
            break;
        case 'b':
            base.bytes = std::atoi(optarg);
            break;
        // The given list replaces the default one. Commas become blanks so that words() can split
        // it: "0,5,20" gives 0, 5 and 20. Text that is no number counts as 0.
        case 'l': {
            set.losses.clear();
            std::string s = optarg;
            for (char& c : s)
                if (c == ',')
                    c = ' ';
            for (const std::string& w : words(s))
                set.losses.push_back(std::atof(w.c_str()));
            break;
        }
        case 'M':
            set.minutes = std::atoi(optarg);
            break;
        case 'S':
            set.sample_s = std::atoi(optarg);
            break;
        case 'd':
            set.delay = std::atoi(optarg);
            break;
        case 'j':
            set.jitter = std::atoi(optarg);
            break;
        case 'R':
            set.max_rate = std::atoi(optarg);
            break;
        case 'p':
            base.participant = words(optarg);
            break;
        case 'f':
            base.settings.push_back(optarg);
            break;
        case 'e':
            base.env.push_back(optarg);
            break;
        case 'X':
            base.with_x = false;
            break;
        default:
            usage();
            return 2;
        }
    }
    // At least one case must follow the options. The jitter may not exceed the delay, and the
    // defaults count too: -d 20 alone is refused, as the jitter is still 50; it needs something
    // like -d 20 -j 5.
    if (optind >= argc || base.hosts < 2 || base.hosts > 64 || window_s < 1 || window_s > 600 ||
        set.minutes < 1 || set.minutes > 24 * 60 || set.sample_s < 1 || set.delay < 0 ||
        set.delay > 10000 || set.jitter < 0 || set.jitter > set.delay || set.max_rate < 1 ||
        set.max_rate > 100000 || (mode != "unicast" && mode != "multicast" && mode != "both")) {
        usage();
        return 2;
    }
    // Asked with the -X choice already applied, as the answer depends on whether X servers are
    // wanted. The separate status 77 tells a machine that cannot make test hosts from bad usage
    // (2) and failed cases (1).
    std::string why = nettest::TestNet::unavailable(base.with_x);
    if (!why.empty()) {
        std::fprintf(stderr, "lvnet: cannot make test hosts: %s\n", why.c_str());
        return 77;
    }
    // Installed before the first network is made, so that an interrupt unwinds through the catch
    // below instead of ending the process with test hosts left behind. With SIGPIPE ignored,
    // writing to a closed pipe returns an error rather than killing the driver before it has
    // removed them.
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    signal(SIGPIPE, SIG_IGN);

    set.window_ms = window_s * 1000;
    std::vector<std::string> cases(argv + optind, argv + argc);
    // ramp and soak are left out of "all" and have to be named.
    if (cases.size() == 1 && cases[0] == "all")
        cases = {"scale", "loss", "delay", "partition", "killpeer", "killmgr"};
    // false is unicast, true multicast; "both" fills in the two, unicast first.
    std::vector<bool> modes;
    if (mode != "multicast")
        modes.push_back(false);
    if (mode != "unicast")
        modes.push_back(true);
    // All names are checked before anything runs, so a misspelt last case does not surface only
    // after the earlier ones have taken their time.
    for (const std::string& c : cases)
        if (std::find(std::begin(kCases), std::end(kCases), c) == std::end(kCases)) {
            std::fprintf(stderr, "lvnet: unknown case %s\n", c.c_str());
            usage();
            return 2;
        }
    int failures = 0;
    // Traffic of the scale case by mode: the bool mc is the index, 0 for unicast and 1 for
    // multicast.
    double wire[2] = {0, 0};
    try {
        for (const std::string& c : cases)
            for (bool mc : modes) {
                // A fresh copy for each run keeps one run's changes out of the next.
                nettest::NetOptions o = base;
                o.multicast = mc;
                std::unique_ptr<nettest::CaseResult> r = run_case(c, o, set, wire[mc]);
                std::fputs(r->report.c_str(), stdout);
                // The report is printed even for a failed case, and a failure does not stop the
                // cases after it; it only turns the exit status into 1.
                if (!r->ran || !r->error.empty()) {
                    std::printf("%s (%s): FAILED: %s\n", c.c_str(), mc ? "multicast" : "unicast",
                                r->error.c_str());
                    ++failures;
                }
                std::printf("\n");
                // Into a pipe or file stdout is fully buffered; flushing shows each report before
                // the next long case starts.
                std::fflush(stdout);
            }
    } catch (const nettest::Interrupted&) {
        // The running case's objects were destroyed while the exception travelled here. 130 is the
        // shell's convention for SIGINT (128 + 2), and SIGTERM ends with it too.
        std::fprintf(stderr, "lvnet: interrupted; test hosts removed\n");
        return 130;
    }
    // Needs the scale case in both modes, which also rules out a division by zero. With 300 kB/s
    // unicast and 100 kB/s multicast it prints 0.333 (100.0 / 300.0 kB/s).
    if (wire[0] > 0 && wire[1] > 0)
        std::printf("multicast/unicast wire traffic (tx, all hosts): %.3f (%.1f / %.1f kB/s)\n",
                    wire[1] / wire[0], wire[1], wire[0]);
    return failures ? 1 : 0;
}
