/*
 * Builds a network of test hosts on one bridge, runs a participant program in each, joins them
 * into a conference started from host 0 and measures what they exchange. The calls go in order:
 * the constructor brings up the hosts, start_participants() fills peers_, form_conference() joins
 * them, and measure() turns the differences between two snapshots into rates. hosts_ and peers_
 * share one index, the host number. The constructor and the joining steps leave the reason for a
 * failure in error_. pause() keeps the participants' output drained during waits and throws once
 * interrupt() was called.
 */
#include "tests/net/TestNet.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "net/SockOps.h"
#include "tests/net/NsKill.h"

namespace nettest {

namespace {

// Written by interrupt() and read in pause(). The type lets a signal handler set it; nothing here
// sets it back to 0.
volatile sig_atomic_t g_interrupted = 0;

// A harness that died left its hosts' programs running in namespaces
// named for its process id; they are killed before anything is made.
void kill_leftovers()
{
    harness::Result list = harness::run({"/usr/sbin/ip", "netns", "list"}, {}, 5000);
    std::istringstream in(list.out);
    std::string line;
    while (std::getline(in, line)) {
        // The listing may add an id after the name, so the name ends at the first space; without a
        // space the whole line is taken.
        std::string name = line.substr(0, line.find(' '));
        if (name.compare(0, 6, "lvnet-") != 0)
            continue;
        int pid = std::atoi(name.c_str() + 6);
        // Signal 0 only tests whether the process exists. ESRCH alone proves it gone: a refusal
        // such as EPERM means it is alive, and its namespaces must be left to it.
        if (pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        kill_everything_in(name);
    }
}

std::string tail(const std::string& text)
{
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

std::string replace_bin(std::string word)
{
    const std::string tag = "{bin}";
    for (size_t p; (p = word.find(tag)) != std::string::npos;)
        word.replace(p, tag.size(), harness::bin_dir());
    return word;
}

}  // namespace

// share[j][i] is what host j received of host i's traffic. An unknown share (-1) counts as 0, so a
// silent pair fails a threshold instead of being overlooked. With fewer than two hosts there is no
// pair and the result is 1.
double Window::min_share(const std::vector<int>& hosts) const
{
    double m = 1;
    for (int j : hosts)
        for (int i : hosts)
            if (i != j)
                m = std::min(m, share[j][i] < 0 ? 0.0 : share[j][i]);
    return m;
}

double Window::mean_share(const std::vector<int>& hosts) const
{
    double sum = 0;
    int n = 0;
    for (int j : hosts)
        for (int i : hosts)
            if (i != j) {
                // Unknown counts as 0 here too: two pairs with shares 1.0 and -1 give a mean of
                // 0.5.
                sum += share[j][i] < 0 ? 0.0 : share[j][i];
                ++n;
            }
    return n ? sum / n : 1;
}

void TestNet::interrupt()
{
    g_interrupted = 1;
}

// Returns an empty string when the tests can run, otherwise the reason they cannot.
std::string TestNet::unavailable(bool with_x)
{
    static bool swept = false;
    // The sweep is tried once per process, before the first namespace is made, and needs root and
    // the ip tool.
    if (!swept && geteuid() == 0 && access("/usr/sbin/ip", X_OK) == 0)
        kill_leftovers();
    swept = true;
    std::string why = Netns::unavailable();
    if (!why.empty())
        return why;
    struct {
        const char* path;
        const char* what;
    } tools[] = {{"/usr/sbin/nft", "nft (nftables)"},
                 {"/usr/bin/nsenter", "nsenter (util-linux)"},
                 {"/usr/bin/unshare", "unshare (util-linux)"},
                 {"/usr/sbin/rpcbind", "rpcbind"},
                 {"/usr/sbin/rpcinfo", "rpcinfo (rpcbind)"}};
    for (auto& t : tools)
        if (access(t.path, X_OK) != 0)
            return std::string(t.what) + " is not installed";
    if (with_x && access("/usr/bin/Xvfb", X_OK) != 0)
        return "Xvfb is not installed";
    // The kernel may lack nf_tables even where the tool is installed.
    static std::string nft = [] {
        // This runs on the first call that gets this far, and the static keeps its answer for
        // later calls. Listing the rules in a throwaway namespace exercises the kernel side
        // without touching the machine's own rules.
        Netns probe;
        harness::Result r = harness::run(
            {"/usr/sbin/ip", "netns", "exec", probe.name(), "/usr/sbin/nft", "list", "ruleset"}, {},
            5000);
        return probe.ok() && r.finished && r.exit_code == 0
                   ? std::string()
                   : "nftables does not work here: " + r.err;
    }();
    return nft;
}

TestNet::TestNet(const NetOptions& opts) : opts_(opts)
{
    error_ = unavailable(opts.with_x);
    if (!error_.empty())
        return;
    if ((opts.delay_ms > 0 || opts.jitter_ms > 0) &&
        (access("/usr/bin/vde_switch", X_OK) != 0 || access("/usr/bin/wirefilter", X_OK) != 0)) {
        error_ = "delayed links need vde_switch and wirefilter (vde2)";
        return;
    }
    bridge_ = std::make_unique<Bridge>(opts.delay_ms, opts.jitter_ms);
    if (!bridge_->ok()) {
        error_ = "could not make the bridge";
        return;
    }
    // Every host is constructed before the first wait_up(), so the services' start-up times
    // overlap instead of adding up.
    for (int i = 0; i < opts.hosts; ++i) {
        hosts_.push_back(std::make_unique<TestHost>(i, *bridge_, opts.with_x));
        if (!hosts_.back()->error().empty()) {
            error_ = hosts_.back()->error();
            return;
        }
    }
    for (auto& h : hosts_)
        if (!h->wait_up()) {
            error_ = h->error();
            return;
        }
}

TestNet::~TestNet()
{
    // Participants end before the hosts they run in, and the hosts before the bridge they are
    // linked to. SIGTERM goes to all of them before the first wait, so they shut down side by
    // side; one still running after its 3 s wait is killed.
    for (auto& p : peers_)
        if (p->running())
            p->signal(SIGTERM);
    for (auto& p : peers_)
        if (!p->wait_exit(3000))
            p->signal(SIGKILL);
    peers_.clear();
    // Each host's destructor waits for its shell, so all are told to stop before the first is
    // destroyed.
    for (auto& h : hosts_)
        h->stop();
    hosts_.clear();
    bridge_.reset();
}

std::vector<int> TestNet::all() const
{
    std::vector<int> v;
    for (int i = 0; i < static_cast<int>(hosts_.size()); ++i)
        v.push_back(i);
    return v;
}

int TestNet::host_of(const std::string& addr) const
{
    for (const auto& h : hosts_)
        if (h->addr() == addr)
            return h->index();
    return -1;
}

std::vector<std::string> TestNet::participant_argv() const
{
    std::vector<std::string> argv;
    if (counters())
        argv = {harness::bin_dir() + "/net_peer", "-s", std::to_string(opts_.lifetime_s), "-r",
                std::to_string(opts_.rate),       "-b", std::to_string(opts_.bytes)};
    else
        for (const std::string& w : opts_.participant)
            argv.push_back(replace_bin(w));
    return argv;
}

std::unique_ptr<Participant> TestNet::new_participant(int i)
{
    // The settings file has to be in the host's home before the program starts, so it is written
    // ahead of the Participant.
    if (!opts_.settings.empty()) {
        std::string text;
        for (const std::string& l : opts_.settings)
            text += l + "\n";
        hosts_[i]->put_home_file(".lumeno-defaults", text);
    }
    std::vector<std::string> env = opts_.env;
    // What the video program is doing shows in its status lines.
    if (!counters())
        env.insert(env.begin(), "LUMENOVID_ECHO_STATUS=1");
    return std::make_unique<Participant>(*hosts_[i], participant_argv(), env, counters());
}

// end is a point on the sockops::now_ms() clock, not a duration. A participant that exits ends the
// wait early, and its error output goes into error_.
bool TestNet::registered(int i, long long end)
{
    while (sockops::now_ms() < end && peers_[i]->running()) {
        if (counters()) {
            // This wait of up to 200 ms paces the loop by itself; the other branch needs the
            // pause() after its query.
            if (peers_[i]->proc().wait_for_stderr("REGISTERED", 1, 200))
                return true;
        } else {
            if (hosts_[i]->lumeno({"list"}).out.find("application ") != std::string::npos)
                return true;
            pause(200);
        }
    }
    error_ = "participant on host " + std::to_string(i) +
             " did not register with its manager (lumeno list shows no application): " +
             peers_[i]->proc().err().substr(0, 2000);
    return false;
}

bool TestNet::start_participants(int timeout_ms)
{
    for (size_t i = 0; i < hosts_.size(); ++i)
        peers_.push_back(new_participant(static_cast<int>(i)));
    // One deadline covers all hosts: time spent on the first is no longer there for the last.
    long long end = sockops::now_ms() + timeout_ms;
    for (size_t i = 0; i < hosts_.size(); ++i)
        if (!registered(static_cast<int>(i), end))
            return false;
    return true;
}

bool TestNet::rejoin(int i, int timeout_ms)
{
    long long end = sockops::now_ms() + timeout_ms;
    // The old Participant is destroyed by this assignment, after its successor has been
    // constructed.
    peers_[i] = new_participant(i);
    if (!registered(i, end))
        return false;
    harness::Result r = hosts_[0]->lumeno({"add", hosts_[i]->mgraddr()});
    if (!r.finished || r.exit_code != 0) {
        error_ = "lumeno add failed: " + r.out + r.err;
        return false;
    }
    return conference_ready(end);
}

int TestNet::ready_at_hub()
{
    harness::Result r = hosts_[0]->lumeno({"list"});
    int n = 0;
    // Stepping on by one character moves the search past the match just counted; without it the
    // loop would find the same one forever.
    for (size_t p = 0; (p = r.out.find(" ready ", p)) != std::string::npos; ++p)
        ++n;
    return n;
}

bool TestNet::form_conference(int timeout_ms)
{
    std::vector<std::string> args = {"start"};
    if (opts_.multicast) {
        args.push_back("-t");
        args.push_back("1");
    }
    for (size_t i = 1; i < hosts_.size(); ++i)
        args.push_back(hosts_[i]->mgraddr());
    harness::Result r = hosts_[0]->lumeno(args);
    if (!r.finished || r.exit_code != 0) {
        error_ = "lumeno start failed: " + r.out + r.err;
        return false;
    }
    // The timeout starts counting here, after the start command has returned.
    return conference_ready(sockops::now_ms() + timeout_ms);
}

// Checks two views in turn: first host 0's manager must list as many ready entries as there are
// hosts, then each participant's own dump must show all the others.
bool TestNet::conference_ready(long long end)
{
    while (ready_at_hub() < size()) {
        if (sockops::now_ms() >= end) {
            error_ = "not every participant became ready: " + hosts_[0]->lumeno({"list"}).out +
                     "host 0's services said:\n" + tail(hosts_[0]->log());
            return false;
        }
        pause(200);
    }
    // The rest may be zero or negative by now; wait_views() still makes one full check.
    if (!wait_views(all(), {}, static_cast<int>(end - sockops::now_ms()))) {
        error_ = "not every participant sees every other";
        return false;
    }
    return true;
}

// Succeeds when, in a single round, each host in among lists all the others there as present and
// none in gone as present. The deadline is tested only after a round, and each dump has its own
// timeout, so the call can outlast timeout_ms.
bool TestNet::wait_views(const std::vector<int>& among, const std::vector<int>& gone,
                         int timeout_ms)
{
    long long end = sockops::now_ms() + std::max(timeout_ms, 0);
    for (;;) {
        bool all_good = true;
        for (int j : among) {
            Dump d = peers_[j]->dump();
            bool good = d.ok;
            for (int i : among)
                if (i != j) {
                    auto it = d.peers.find(hosts_[i]->addr());
                    good = good && it != d.peers.end() && !it->second.gone;
                }
            for (int g : gone) {
                auto it = d.peers.find(hosts_[g]->addr());
                // A departed peer may be missing from the dump or still be listed with its gone
                // flag; both count as having left.
                good = good && (it == d.peers.end() || it->second.gone);
            }
            all_good = all_good && good;
        }
        if (all_good)
            return true;
        if (sockops::now_ms() >= end)
            return false;
        pause(200);
    }
}

void TestNet::pause(int ms)
{
    long long end = sockops::now_ms() + ms;
    while (sockops::now_ms() < end) {
        if (g_interrupted)
            throw Interrupted();
        for (auto& p : peers_)
            p->drain();
        // Draining takes time, so the remainder is worked out afterwards and may be negative.
        // Slices of at most 50 ms keep the pipes from filling and let an interrupt be noticed
        // soon.
        long long left = end - sockops::now_ms();
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left > 0 ? left : 0, 50LL)));
    }
}

TestNet::Snap TestNet::snap()
{
    Snap s;
    // All dumps are requested before anything is read, so the counters of different hosts belong
    // to nearly the same moment. Reading each dump right after its request would spread them out,
    // and shares compare one host with another.
    for (auto& p : peers_)
        p->request_dump();
    for (auto& h : hosts_) {
        s.wire.push_back(h->wire());
        s.xserver.push_back(Participant::sample(h->xserver_pid()));
    }
    for (auto& p : peers_) {
        s.proc.push_back(p->proc_sample());
        s.dumps.push_back(p->read_dump());
    }
    return s;
}

// Needs a participant on every host, as the results are indexed by host number and the clock is
// taken from participant 0.
Window TestNet::measure(int ms)
{
    size_t n = hosts_.size();
    Snap a = snap();
    pause(ms);
    Snap b = snap();
    Window w;
    // The real time between the two samples is used, not ms, because taking a snapshot adds to it.
    w.seconds = (b.proc[0].t_ms - a.proc[0].t_ms) / 1000.0;
    double sec = w.seconds > 0 ? w.seconds : 1;
    w.rx_rate.assign(n, std::vector<double>(n, 0));
    // -1 marks a share or delay that could not be worked out, as distinct from a measured 0.
    w.share.assign(n, std::vector<double>(n, -1));
    w.listed.assign(n, std::vector<int>(n, 0));
    w.delay_ms.assign(n, std::vector<double>(n, -1));
    w.max_delay_ms.assign(n, std::vector<double>(n, -1));
    for (size_t j = 0; j < n; ++j) {
        w.alive.push_back(b.proc[j].alive);
        w.dumped.push_back(b.dumps[j].ok);
        // CPU seconds per elapsed second: 1.5 s used in a 10 s window gives 15 percent, and
        // several busy threads can exceed 100.
        w.cpu_pct.push_back(a.proc[j].alive && b.proc[j].alive
                                ? 100.0 * (b.proc[j].cpu_s - a.proc[j].cpu_s) / sec
                                : 0.0);
        w.x_cpu_pct.push_back(a.xserver[j].alive && b.xserver[j].alive
                                  ? 100.0 * (b.xserver[j].cpu_s - a.xserver[j].cpu_s) / sec
                                  : -1.0);
        w.rss_kb.push_back(b.proc[j].rss_kb);
        w.fds.push_back(b.proc[j].fds);
        w.tx_rate.push_back((b.dumps[j].tx - a.dumps[j].tx) / sec);
        w.app_tx_kBps.push_back((b.dumps[j].tx_bytes - a.dumps[j].tx_bytes) / 1000.0 / sec);
        w.app_rx_kBps.push_back((b.dumps[j].rx_bytes - a.dumps[j].rx_bytes) / 1000.0 / sec);
        w.wire_tx_kBps.push_back((b.wire[j].tx_bytes - a.wire[j].tx_bytes) / 1000.0 / sec);
        w.wire_rx_kBps.push_back((b.wire[j].rx_bytes - a.wire[j].rx_bytes) / 1000.0 / sec);
        w.rcvbuf_drops.push_back((b.wire[j].rcvbuf_drops - a.wire[j].rcvbuf_drops) / sec);
        long reordered = 0;
        for (const auto& pc : b.dumps[j].peers) {
            int i = host_of(pc.first);
            if (i < 0 || static_cast<size_t>(i) == j)
                continue;
            auto before = a.dumps[j].peers.find(pc.first);
            // A peer absent from the first dump starts from zero, so all it has counted falls into
            // this window.
            long rx0 = before == a.dumps[j].peers.end() ? 0 : before->second.rx;
            long ro0 = before == a.dumps[j].peers.end() ? 0 : before->second.reordered;
            long got = pc.second.rx - rx0;
            reordered += pc.second.reordered - ro0;
            w.rx_rate[j][i] = got / sec;
            // 1 is present, -1 is seen leaving, and the initial 0 stays for a peer the dump does
            // not name.
            w.listed[j][i] = pc.second.gone ? -1 : 1;
            // lat_us is a running sum, so its growth divided by the datagrams received is the
            // window's mean: 60000 us over 30 datagrams is 2 ms.
            long long lat0 = before == a.dumps[j].peers.end() ? 0 : before->second.lat_us;
            // Only the harness client time-stamps what it sends.
            if (got > 0 && counters())
                w.delay_ms[j][i] = (pc.second.lat_us - lat0) / 1000.0 / got;
            // The maximum restarts with each dump, so the one in the second snapshot covers just
            // this window.
            if (counters())
                w.max_delay_ms[j][i] = pc.second.max_us / 1000.0;
            // Sequence numbers say what was sent in the receiver's own
            // interval; the sender's count is the fallback for a peer
            // that fell silent.
            long sent = b.dumps[i].tx - a.dumps[i].tx;
            bool seq = before != a.dumps[j].peers.end() && before->second.last >= 0 &&
                       pc.second.last > before->second.last;
            // If the highest number seen went from 100 to 200 and 95 datagrams arrived, the share
            // is 0.95. When neither count can be used the share stays -1.
            if (seq)
                w.share[j][i] = static_cast<double>(got) / (pc.second.last - before->second.last);
            else if (b.dumps[i].ok && a.dumps[i].ok && sent > 0)
                w.share[j][i] = static_cast<double>(got) / sent;
        }
        w.reordered.push_back(reordered);
    }
    return w;
}

}  // namespace nettest
