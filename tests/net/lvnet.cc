// The network harness's driver: makes test hosts as network namespaces on
// a bridge, forms a conference across them and prints the figures of the
// chosen cases. See tests/net/README.md.

#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/net/Cases.h"

namespace {

void usage()
{
    std::fprintf(stderr,
                 "usage: lvnet [-n hosts] [-m unicast|multicast|both] [-w seconds] [-r rate]\n"
                 "             [-b bytes] [-l loss%%,...] [-M soak-minutes] [-S sample-seconds]\n"
                 "             [-d delay-ms] [-j jitter-ms] [-p 'participant command']\n"
                 "             [-e NAME=value]... [-X] case...\n"
                 "cases: scale loss delay partition killpeer killmgr soak all\n");
}

std::vector<std::string> words(const std::string& s)
{
    std::istringstream in(s);
    std::vector<std::string> v;
    for (std::string w; in >> w;)
        v.push_back(w);
    return v;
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
    int window_s = 5, minutes = 30, sample_s = 60, delay = 200, jitter = 50;
    std::vector<double> losses = {0, 1, 10, 30};
    int opt;
    while ((opt = getopt(argc, argv, "n:m:w:r:b:l:M:S:d:j:p:e:Xh")) != -1) {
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
            case 'l': {
                losses.clear();
                std::string s = optarg;
                for (char& c : s)
                    if (c == ',')
                        c = ' ';
                for (const std::string& w : words(s))
                    losses.push_back(std::atof(w.c_str()));
                break;
            }
            case 'M':
                minutes = std::atoi(optarg);
                break;
            case 'S':
                sample_s = std::atoi(optarg);
                break;
            case 'd':
                delay = std::atoi(optarg);
                break;
            case 'j':
                jitter = std::atoi(optarg);
                break;
            case 'p':
                base.participant = words(optarg);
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
    if (optind >= argc || base.hosts < 2 || base.hosts > 64 || window_s < 1 || window_s > 600 ||
        minutes < 1 || minutes > 24 * 60 || sample_s < 1 || delay < 0 || delay > 10000 ||
        jitter < 0 || jitter > delay ||
        (mode != "unicast" && mode != "multicast" && mode != "both")) {
        usage();
        return 2;
    }
    std::string why = nettest::TestNet::unavailable(base.with_x);
    if (!why.empty()) {
        std::fprintf(stderr, "lvnet: cannot make test hosts: %s\n", why.c_str());
        return 77;
    }
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> cases(argv + optind, argv + argc);
    if (cases.size() == 1 && cases[0] == "all")
        cases = {"scale", "loss", "delay", "partition", "killpeer", "killmgr"};
    std::vector<bool> modes;
    if (mode != "multicast")
        modes.push_back(false);
    if (mode != "unicast")
        modes.push_back(true);
    int failures = 0;
    double wire[2] = {0, 0};
    try {
        for (const std::string& c : cases) {
            for (bool mc : modes) {
                nettest::NetOptions o = base;
                o.multicast = mc;
                nettest::CaseResult* r = nullptr;
                nettest::ScaleResult scale;
                nettest::LossResult loss;
                nettest::PartitionResult part;
                nettest::KillResult kill;
                nettest::SoakResult soak;
                nettest::DelayResult delayed;
                if (c == "scale") {
                    scale = nettest::run_scale(o, window_s * 1000);
                    for (double v : scale.w.wire_tx_kBps)
                        wire[mc] += v;
                    r = &scale;
                } else if (c == "loss") {
                    loss = nettest::run_loss(o, losses, window_s * 1000);
                    r = &loss;
                } else if (c == "delay") {
                    o.delay_ms = delay;
                    o.jitter_ms = jitter;
                    delayed = nettest::run_delay(o, window_s * 1000);
                    r = &delayed;
                } else if (c == "partition") {
                    part = nettest::run_partition(o, window_s * 1000);
                    r = &part;
                } else if (c == "killpeer") {
                    kill = nettest::run_kill_participant(o, window_s * 1000);
                    r = &kill;
                } else if (c == "killmgr") {
                    kill = nettest::run_kill_manager(o, window_s * 1000);
                    r = &kill;
                } else if (c == "soak") {
                    soak = nettest::run_soak(o, minutes, sample_s);
                    r = &soak;
                } else {
                    std::fprintf(stderr, "lvnet: unknown case %s\n", c.c_str());
                    usage();
                    return 2;
                }
                std::fputs(r->report.c_str(), stdout);
                if (!r->ran || !r->error.empty()) {
                    std::printf("%s (%s): FAILED: %s\n", c.c_str(), mc ? "multicast" : "unicast",
                                r->error.c_str());
                    ++failures;
                }
                std::printf("\n");
                std::fflush(stdout);
            }
        }
    } catch (const nettest::Interrupted&) {
        std::fprintf(stderr, "lvnet: interrupted; test hosts removed\n");
        return 130;
    }
    if (wire[0] > 0 && wire[1] > 0)
        std::printf("multicast/unicast wire traffic (tx, all hosts): %.3f (%.1f / %.1f kB/s)\n",
                    wire[1] / wire[0], wire[1], wire[0]);
    return failures ? 1 : 0;
}
