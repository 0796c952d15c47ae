/*
 * Runs whole test cases on a TestNet of several hosts and turns the measurements into text tables.
 * Apart from run_ramp(), which calls run_scale() for each step, a case builds its network, forms
 * the conference with bring_up(), may then disturb it, measures one or more Windows and stores
 * both the figures and r.report. In a Window's matrices the first index is the receiver and the
 * second the sender, so share[j][i] is what host j got of host i's datagrams. A step can still
 * fail after bring_up() has set ran, so callers need to look at error as well.
 */
#include "tests/net/Cases.h"

#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "conf/Registry.h"
#include "net/SockOps.h"
#include "tests/net/Table.h"

namespace nettest {

namespace {

// Each wait below gets this bound of its own, so one kill case, which waits for the exit, for the
// others and for the registry, can take several times as long.
const int kNoticeMs = 15000;

// Opens the high-quality still of the video program on the host's X
// server, presses its send button and kills the program ($VICTIM). The
// preview is the application shell (the remote windows have shells of
// their own). Xt makes a composite's windows in the reverse order of its
// children, so the still's button is the third newest of the preview's
// button row (zoom out, zoom in, still, ...) and the send button the
// oldest of the dialog's form (canvas, mirror, send).
const char kStillScript[] = R"(
set -u
children() { xwininfo -tree -id "$1" | awk -v n="$2" '$0 ~ " " n " children:" {f=1; next} f && /^ +0x/ {print $1; if (++k == n) exit}'; }
top=
for w in $(xdotool search --name '^Lumeno Video [0-9]'); do
  xprop -id "$w" WM_CLASS | grep -q '"lumenovid"' && top=$w
done
[ -n "$top" ] || { echo "no preview window" >&2; exit 1; }
hq=$(children "$top" 6 | sort -r | sed -n 3p)
[ -n "$hq" ] || { echo "no button row" >&2; exit 1; }
# Without a window manager the shells lie on top of each other.
xdotool windowraise "$top"
sleep 0.2
xdotool mousemove --window $((hq)) 18 20 click 1
i=0; dlg=
while [ -z "$dlg" ] && [ $i -lt 50 ]; do dlg=$(xdotool search --classname '^hqSnapWin$' | head -1); i=$((i+1)); [ -n "$dlg" ] || sleep 0.1; done
[ -n "$dlg" ] || { echo "no still dialog" >&2; exit 1; }
xdotool windowraise "$dlg"
sleep 0.3
send=$(children "$dlg" 3 | sort | sed -n 1p)
[ -n "$send" ] || { echo "no send button" >&2; exit 1; }
xdotool mousemove --window $((send)) 20 10 click 1
kill -KILL "$VICTIM"
)";

// A prefix of kStillDone: finding it shows that sending began, not that it was still going on, so
// kill_mid_still() looks for both.
const char kStillSending[] = "status: Sending snap to all participants...";
const char kStillDone[] = "status: Sending snap to all participants... Done";

// Kills the victim while it sends a high-quality still; false, with the
// note saying why, when that could not be arranged (then nothing was
// killed) or the still was out before the kill.
bool kill_mid_still(TestNet& net, int victim, std::string& note)
{
    if (access("/usr/bin/xdotool", X_OK) != 0 || access("/usr/bin/xwininfo", X_OK) != 0 ||
        access("/usr/bin/xprop", X_OK) != 0) {
        note = "no still: xdotool or x11-utils is not installed";
        return false;
    }
    Participant& p = net.participant(victim);
    // The script does the kill itself right after the click, so no return to the test lies between
    // the two. Its error exits all come before the kill line; after one of them the victim still
    // runs, and run_kill() kills it.
    harness::Result c = net.host(victim).run(
        {"/usr/bin/env", "VICTIM=" + std::to_string(p.pid()), "/bin/sh", "-c", kStillScript},
        15000);
    if (!c.finished || c.exit_code != 0) {
        note = "no still: " + c.err;
        return false;
    }
    p.wait_exit(kNoticeMs);
    const std::string& e = p.proc().err();
    bool started = e.find(kStillSending) != std::string::npos;
    bool done = e.find(kStillDone) != std::string::npos;
    // Since the first text is part of the second, a finished still sets both flags. Started alone
    // gives true; both, or neither, give false, with the note telling which.
    note = !started ? "not started when the kill came"
           : done   ? "handed to its connections before the kill"
                    : "killed while sending it";
    return started && !done;
}

// Makes the network, starts the participants and forms the conference;
// on failure the result says why.
bool bring_up(TestNet& net, CaseResult& r)
{
    // form_ms times form_conference() alone, not the start of the programs. A failure of any of
    // the three steps ends in net.error(), with ran not set here.
    if (net.ok() && net.start_participants()) {
        long long t0 = sockops::now_ms();
        if (net.form_conference()) {
            r.form_ms = static_cast<double>(sockops::now_ms() - t0);
            r.ran = true;
            // Let the first datagrams settle before anything is measured.
            net.pause(500);
            return true;
        }
    }
    r.error = net.error();
    return false;
}

// Entries of this process in the registry of host `of`, asked from
// another host as any remote reader would.
int registry_entries_of(TestNet& net, int of, pid_t pid)
{
    // Asks from host 0, or from host 1 about host 0. In a network of one host 1 % 1 is 0, so the
    // host asks itself.
    int from = of == 0 ? 1 % net.size() : 0;
    Enter in(net.host(from).ns());
    // -1 means the namespace could not be entered, which is not the same as finding no entry;
    // registry_left() goes on trying after it until its time is out.
    if (!in.ok())
        return -1;
    unsigned long a = inet_addr(net.host(of).addr().c_str());
    Registry* d = registry_dump(&a);
    int n = 0;
    for (Registry* r = d; r; r = r->r_next)
        if (r->r_entry.e_pid == pid)
            ++n;
    registry_freelist(d);
    return n;
}

// The registry drops an entry once it sees its process gone: the count
// once it is 0, or when the wait runs out.
int registry_left(TestNet& net, int host, pid_t pid)
{
    long long end = sockops::now_ms() + kNoticeMs;
    int n;
    while ((n = registry_entries_of(net, host, pid)) != 0 && sockops::now_ms() < end)
        net.pause(200);
    return n;
}

// "k/n": how many participants were running at the end of the window.
std::string alive_of(const Window& w)
{
    int n = 0;
    for (bool a : w.alive)
        n += a;
    return std::to_string(n) + "/" + std::to_string(w.alive.size());
}

std::vector<int> without(std::vector<int> v, int x)
{
    v.erase(std::remove(v.begin(), v.end(), x), v.end());
    return v;
}

// Mean share over both directions of each pair with one host on either side. A negative share, for
// which there is no figure, counts as 0 and pulls the mean down: with a = {0, 1}, b = {2} and
// shares 1, 1, 0.5 and -1 the result is 2.5 / 4 = 0.625. An empty side gives 0.
double across(const Window& w, const std::vector<int>& a, const std::vector<int>& b)
{
    double sum = 0;
    int n = 0;
    for (int j : a)
        for (int i : b) {
            sum += std::max(0.0, w.share[j][i]) + std::max(0.0, w.share[i][j]);
            n += 2;
        }
    return n ? sum / n : 0;
}

// What the programs counted as received of what they counted as sent: a
// multicast copy is meant for every other host, a unicast one for one.
double payload_share(const Window& w, bool multicast)
{
    // With 4 hosts that send 10 kB/s each by multicast, tx is 4 * 10 * 3 = 120; if each receives
    // 27, rx is 108 and the share 0.9. For unicast the factor is 1, as a copy has a single
    // receiver. -1 means that nothing was sent.
    double tx = 0, rx = 0;
    for (size_t j = 0; j < w.app_tx_kBps.size(); ++j) {
        tx += w.app_tx_kBps[j] * (multicast ? w.app_tx_kBps.size() - 1 : 1);
        rx += w.app_rx_kBps[j];
    }
    return tx > 0 ? rx / tx : -1;
}

// Until the hub and every remaining participant let the victim go.
bool wait_gone(TestNet& net, int victim, const std::string& victim_addr, long long t0,
               double& notice_ms)
{
    // t0 is taken by the caller at the kill, so the bound runs from there and not from this call.
    // notice_ms is written only on success, and its precision is limited by the pause between
    // rounds and the time the queries take.
    long long end = t0 + kNoticeMs;
    std::vector<int> rest = without(net.all(), victim);
    for (;;) {
        harness::Result r = net.host(0).lumeno({"list"});
        bool hub = r.out.find("@" + victim_addr + " ") == std::string::npos;
        if (hub && net.wait_views(rest, {victim}, 0)) {
            notice_ms = static_cast<double>(sockops::now_ms() - t0);
            return true;
        }
        if (sockops::now_ms() >= end)
            return false;
        net.pause(100);
    }
}

std::string summary(const KillResult& r, const char* what)
{
    Table t(std::string(what) + " killed on host " + std::to_string(r.victim));
    t.header({"figure", "value"});
    if (!r.still_note.empty())
        t.row({"its high-quality still", r.still_note});
    t.row({"others let it go", r.noticed ? "yes" : "NO"});
    t.row({"noticed after ms", Table::num(r.notice_ms, 0)});
    t.row({"its registry entries before", std::to_string(r.registry_before)});
    t.row({"its registry entries after", std::to_string(r.registry_after)});
    // run_kill() stores a status after a manager kill only, and -1 unless the participant exited;
    // a negative status leaves the row out.
    if (r.victim_status >= 0)
        t.row({"its participant ended, status",
               r.victim_exited ? std::to_string(r.victim_status) : "still running"});
    return t.text();
}

}  // namespace

std::string describe(const NetOptions& o)
{
    std::string s = std::to_string(o.hosts) + " hosts, " + (o.multicast ? "multicast" : "unicast");
    if (o.participant.empty())
        s +=
            ", " + std::to_string(o.rate) + " datagrams/s of " + std::to_string(o.bytes) + " bytes";
    else
        s += ", participant " + o.participant[0];
    return s;
}

std::string window_tables(const std::string& title, TestNet& net, const Window& w)
{
    int n = net.size();
    Table p(title + ": per participant over " + Table::num(w.seconds, 1) + " s");
    p.header({"host", "address", "alive", "cpu%", "X cpu%", "rss MB", "fds", "sent/s",
              "app tx kB/s", "app rx kB/s", "wire tx kB/s", "wire rx kB/s", "full buf drops/s",
              "recv/s", "min recv%"});
    for (int j = 0; j < n; ++j) {
        // worst starts at 1 and takes in known shares only, so any is needed to tell a real 100%
        // from a row without a single known share, which prints "-".
        double rx = 0, worst = 1;
        bool any = false;
        for (int i = 0; i < n; ++i)
            if (i != j) {
                rx += w.rx_rate[j][i];
                if (w.share[j][i] >= 0) {
                    worst = std::min(worst, w.share[j][i]);
                    any = true;
                }
            }
        p.row({"h" + std::to_string(j), net.host(j).addr(), w.alive[j] ? "yes" : "NO",
               Table::num(w.cpu_pct[j]), w.x_cpu_pct[j] < 0 ? "-" : Table::num(w.x_cpu_pct[j]),
               Table::num(w.rss_kb[j] / 1024.0), std::to_string(w.fds[j]), Table::num(w.tx_rate[j]),
               Table::num(w.app_tx_kBps[j]), Table::num(w.app_rx_kBps[j]),
               Table::num(w.wire_tx_kBps[j]), Table::num(w.wire_rx_kBps[j]),
               Table::num(w.rcvbuf_drops[j]), Table::num(rx), any ? Table::pct(worst) : "-"});
    }
    Table m(title +
            ": share of each peer's datagrams (column) received at each participant "
            "(row), %");
    std::vector<std::string> h = {"at \\ from"};
    for (int i = 0; i < n; ++i)
        h.push_back("h" + std::to_string(i));
    m.header(h);
    for (int j = 0; j < n; ++j) {
        std::vector<std::string> row = {"h" + std::to_string(j)};
        // The order of the tests decides the cell: a host that gave no dump prints "?" before its
        // listed values are looked at, 0 in listed is "absent", and a negative value "gone". Of a
        // peer still listed the share is shown, or the plain receive rate when the share is
        // negative.
        for (int i = 0; i < n; ++i) {
            if (i == j)
                row.push_back(".");
            else if (!w.dumped[j])
                row.push_back("?");
            else if (w.listed[j][i] == 0)
                row.push_back("absent");
            else
                row.push_back(w.listed[j][i] < 0   ? "gone"
                              : w.share[j][i] >= 0 ? Table::pct(w.share[j][i])
                                                   : Table::num(w.rx_rate[j][i]) + "/s");
        }
        m.row(row);
    }
    return p.text() + m.text();
}

ScaleResult run_scale(const NetOptions& opts, int window_ms)
{
    ScaleResult r;
    TestNet net(opts);
    if (!bring_up(net, r))
        return r;
    r.w = net.measure(window_ms);
    double tx = 0;
    for (double v : r.w.wire_tx_kBps)
        tx += v;
    // The lowest share must be at least 0.95, the same limit below which run_ramp() stops. The
    // closing note on "?" is added when the programs have no counters and host 0 gave no dump;
    // other hosts are not looked at for it.
    r.report =
        window_tables("scale, " + describe(opts), net, r.w) + "conference formed in " +
        Table::num(r.form_ms, 0) + " ms; wire tx total " + Table::num(tx) + " kB/s; min received " +
        Table::pct(r.w.min_share(net.all())) + "% (every participant 95% of every peer: " +
        (r.w.min_share(net.all()) >= 0.95 ? "yes" : "NO") + ")" +
        (net.counters() || r.w.dumped[0] ? "" : " (\"?\": the participant printed no dump)") + "\n";
    return r;
}

LossResult run_loss(const NetOptions& opts, const std::vector<double>& percents, int window_ms)
{
    LossResult r;
    TestNet net(opts);
    if (!bring_up(net, r))
        return r;
    Table t("loss, " + describe(opts) + ", " + Table::num(window_ms / 1000.0) + " s per level");
    t.header({"loss %", "expected %", "mean recv %", "min recv %", "payload recv %", "dropped",
              "reordered", "alive", "max cpu%", "max rss MB", "max fds"});
    for (double p : percents) {
        LossRow row;
        row.percent = p;
        // All levels share one conference. On a failure here ran stays true and the rows so far
        // are kept, but the report is still empty.
        if (!net.bridge().set_loss(p)) {
            r.error = "could not set the loss rule";
            return r;
        }
        net.pause(300);
        // The drop counter has run since set_loss(), so row.dropped also takes in the pause before
        // this window and can exceed what the window lost.
        row.w = net.measure(window_ms);
        // The rules are new with each level, so their counters are too.
        row.dropped = net.bridge().dropped();
        long ro = 0, rss = 0;
        int fds = 0;
        double cpu = 0;
        for (int j = 0; j < net.size(); ++j) {
            ro += row.w.reordered[j];
            rss = std::max(rss, row.w.rss_kb[j]);
            fds = std::max(fds, row.w.fds[j]);
            cpu = std::max(cpu, row.w.cpu_pct[j]);
        }
        t.row({Table::num(p, 0), Table::num(100 - p), Table::pct(row.w.mean_share(net.all())),
               Table::pct(row.w.min_share(net.all())),
               net.counters() ? "-" : Table::pct(payload_share(row.w, opts.multicast)),
               std::to_string(row.dropped), std::to_string(ro), alive_of(row.w), Table::num(cpu),
               Table::num(rss / 1024.0), std::to_string(fds)});
        r.rows.push_back(row);
    }
    net.bridge().heal();
    r.report = t.text();
    return r;
}

PartitionResult run_partition(const NetOptions& opts, int window_ms)
{
    PartitionResult r;
    TestNet net(opts);
    if (!bring_up(net, r))
        return r;
    // Side A gets the odd host: 5 hosts give 0, 1, 2 and 3, 4. Host 0 is thus always in A.
    int half = (net.size() + 1) / 2;
    for (int i = 0; i < net.size(); ++i)
        (i < half ? r.side_a : r.side_b).push_back(i);
    r.before = net.measure(window_ms);
    if (!net.bridge().partition(r.side_a, r.side_b)) {
        r.error = "could not cut the network";
        return r;
    }
    net.pause(200);
    r.during = net.measure(window_ms);
    net.bridge().heal();
    net.pause(500);
    r.after = net.measure(window_ms);
    r.across_before = across(r.before, r.side_a, r.side_b);
    r.across_during = across(r.during, r.side_a, r.side_b);
    r.across_after = across(r.after, r.side_a, r.side_b);
    Table t("partition, " + describe(opts) + ": hosts 0.." + std::to_string(half - 1) +
            " cut from the rest, then healed");
    t.header({"phase", "within side A %", "within side B %", "across the cut %", "alive"});
    struct {
        const char* name;
        const Window* w;
        double x;
    } phases[] = {{"before", &r.before, r.across_before},
                  {"cut", &r.during, r.across_during},
                  {"healed", &r.after, r.across_after}};
    for (auto& ph : phases) {
        // A side B of one host, as in a network of 3, has no pair inside it, so -1 is passed in
        // place of a mean.
        t.row({ph.name, Table::pct(ph.w->mean_share(r.side_a)),
               Table::pct(r.side_b.size() > 1 ? ph.w->mean_share(r.side_b) : -1), Table::pct(ph.x),
               alive_of(*ph.w)});
    }
    r.report = t.text();
    return r;
}

namespace {

// Kills the last host's participant, or its manager, and follows the rest.
KillResult run_kill(const NetOptions& opts, int window_ms, bool manager)
{
    KillResult r;
    TestNet net(opts);
    if (!bring_up(net, r))
        return r;
    // The last host is the victim so that host 0, which wait_gone() asks for its list, lives on;
    // this takes at least two hosts.
    r.victim = net.size() - 1;
    Participant& own = net.participant(r.victim);
    // Kept from before the kill: the registry is later searched for this number, after the process
    // has gone.
    pid_t pid = own.pid();
    r.registry_before = registry_entries_of(net, r.victim, pid);
    long long t0 = sockops::now_ms();
    // The participant itself gets no signal here; the wait further down finds out whether it ends
    // once its manager is gone.
    if (manager) {
        kill(net.host(r.victim).manager_pid(), SIGKILL);
    } else {
        // The video program is killed in the middle of a high-quality
        // still, and of a frame: it sends one every few milliseconds.
        if (!net.counters() && opts.with_x && opts.still)
            r.mid_still = kill_mid_still(net, r.victim, r.still_note);
        // Taken anew, as the still's script can run for seconds and must not count as notice time.
        t0 = sockops::now_ms();
        own.signal(SIGKILL);
        // Reaped at once, as its parent would: a zombie still counts as running.
        r.victim_exited = own.wait_exit(kNoticeMs);
    }
    r.noticed = wait_gone(net, r.victim, net.host(r.victim).addr(), t0, r.notice_ms);
    if (manager) {
        r.victim_exited = own.wait_exit(kNoticeMs);
        r.victim_status = r.victim_exited && own.proc().exited() ? own.proc().exit_code() : -1;
    }
    r.registry_after = registry_left(net, r.victim, pid);
    r.after = net.measure(window_ms);
    r.report = summary(r, manager ? "manager (SIGKILL)" : "participant (SIGKILL)") +
               window_tables("after the kill, " + describe(opts), net, r.after);
    if (manager)
        return r;
    long long t1 = sockops::now_ms();
    r.rejoined = net.rejoin(r.victim);
    r.rejoin_ms = static_cast<double>(sockops::now_ms() - t1);
    if (!r.rejoined) {
        r.error = net.error();
        return r;
    }
    net.pause(500);
    r.back = net.measure(window_ms);
    r.report += "a new participant on host " + std::to_string(r.victim) +
                " joined the running conference in " + Table::num(r.rejoin_ms, 0) + " ms\n" +
                window_tables("after the rejoin, " + describe(opts), net, r.back);
    return r;
}

}  // namespace

KillResult run_kill_participant(const NetOptions& opts, int window_ms)
{
    return run_kill(opts, window_ms, false);
}

KillResult run_kill_manager(const NetOptions& opts, int window_ms)
{
    return run_kill(opts, window_ms, true);
}

RampResult run_ramp(const NetOptions& opts, int window_ms, int max_rate)
{
    RampResult r;
    Table t("ramp, " + describe(opts) + " and up, " + Table::num(window_ms / 1000.0) +
            " s per step");
    t.header({"datagrams/s", "kB/s per sender", "min recv %", "max cpu%", "wire tx kB/s"});
    // A copy, because the rate doubles while the title above keeps the first one. From 50 with
    // max_rate 300 the steps are 50, 100 and 200; 400 ends the loop.
    NetOptions o = opts;
    // Bounded by the doubling: at most a dozen steps below any sane limit.
    for (int step = 0; step < 12 && o.rate <= max_rate; ++step, o.rate *= 2) {
        ScaleResult s = run_scale(o, window_ms);
        // A first step that fails leaves ran unset; a later one keeps the steps so far and sets
        // error beside them.
        if (!s.ran) {
            r.error = s.error;
            break;
        }
        r.ran = true;
        RampStep st;
        st.rate = o.rate;
        std::vector<int> all;
        for (int i = 0; i < o.hosts; ++i)
            all.push_back(i);
        st.min_share = s.w.min_share(all);
        for (int j = 0; j < o.hosts; ++j) {
            st.max_cpu = std::max(st.max_cpu, s.w.cpu_pct[j]);
            st.wire_tx_kBps += s.w.wire_tx_kBps[j];
        }
        r.steps.push_back(st);
        t.row({std::to_string(st.rate), Table::num(st.rate * o.bytes / 1000.0),
               Table::pct(st.min_share), Table::num(st.max_cpu), Table::num(st.wire_tx_kBps)});
        // The step that breaks a limit is already in the table and in steps, but held keeps the
        // rate of the step before: if 200 falls short after 100 passed, held is 100.
        if (st.min_share < 0.95 || st.max_cpu > 90)
            break;
        r.held = st.rate;
    }
    r.report = t.text() + "highest rate every participant held (95% of every peer): " +
               std::to_string(r.held) + " datagrams/s\n";
    return r;
}

DelayResult run_delay(const NetOptions& opts, int window_ms)
{
    DelayResult r;
    TestNet net(opts);
    if (!bring_up(net, r))
        return r;
    // The first frames wait for address resolution across the delay.
    net.pause(1000);
    r.w = net.measure(window_ms);
    Table t("delay, " + describe(opts) + ", links " + std::to_string(opts.delay_ms) + " ms +- " +
            std::to_string(opts.jitter_ms) + " ms host to host, over " + Table::num(r.w.seconds) +
            " s");
    t.header({"host", "alive", "mean recv %", "min recv %", "mean delay ms", "max delay ms",
              "reordered", "cpu%", "rss MB"});
    double sum = 0;
    int n = 0;
    for (int j = 0; j < net.size(); ++j) {
        // Unlike in window_tables(), a share without a figure counts as 0 here and makes worst 0.
        // k counts the peers with a known delay, so that missing ones do not pull the mean down.
        double dsum = 0, dmax = 0, share = 0, worst = 1;
        int k = 0;
        for (int i = 0; i < net.size(); ++i) {
            if (i == j)
                continue;
            share += std::max(0.0, r.w.share[j][i]);
            worst = std::min(worst, std::max(0.0, r.w.share[j][i]));
            if (r.w.delay_ms[j][i] >= 0) {
                dsum += r.w.delay_ms[j][i];
                ++k;
            }
            dmax = std::max(dmax, r.w.max_delay_ms[j][i]);
        }
        sum += dsum;
        n += k;
        r.max_delay_ms = std::max(r.max_delay_ms, dmax);
        r.reordered += r.w.reordered[j];
        t.row({"h" + std::to_string(j), r.w.alive[j] ? "yes" : "NO",
               Table::pct(share / (net.size() - 1)), Table::pct(worst),
               k ? Table::num(dsum / k) : "-", net.counters() ? Table::num(dmax) : "-",
               net.counters() ? std::to_string(r.w.reordered[j]) : "-", Table::num(r.w.cpu_pct[j]),
               Table::num(r.w.rss_kb[j] / 1024.0)});
    }
    // The mean goes over host pairs, not over the hosts' own means: delays of 40 and 44 at one
    // host and 48 at another give 132 / 3 = 44, not 45. Without any known delay it is 0.
    r.mean_delay_ms = n ? sum / n : 0;
    r.report = t.text();
    if (!net.counters())
        r.report +=
            "(delays and reordering are measured by the harness client, which "
            "time-stamps and numbers its datagrams; this program counts frames)\n";
    return r;
}

SoakResult run_soak(const NetOptions& opts, int minutes, int sample_s)
{
    SoakResult r;
    NetOptions o = opts;
    // The programs must outlive the soak: 10 minutes ask for at least 720 s, while a longer
    // lifetime in opts is kept.
    o.lifetime_s = std::max(o.lifetime_s, minutes * 60 + 120);
    TestNet net(o);
    if (!bring_up(net, r))
        return r;
    Table t("soak, " + describe(o) + ", " + std::to_string(minutes) + " min, sampled every " +
            std::to_string(sample_s) + " s");
    std::vector<std::string> h = {"t s", "min recv %", "alive"};
    for (int j = 0; j < net.size(); ++j)
        h.push_back("h" + std::to_string(j) + " rss MB/fds");
    t.header(h);
    // 10 minutes at 60 s give 10 samples. The inner max keeps 0 out of the divisor, the outer one
    // makes at least one sample, without which front() and back() below would be undefined.
    int count = std::max(1, minutes * 60 / std::max(1, sample_s));
    long long t0 = sockops::now_ms();
    for (int k = 0; k < count; ++k) {
        Window w = net.measure(sample_s * 1000);
        std::vector<std::string> row = {Table::num((sockops::now_ms() - t0) / 1000.0, 0),
                                        Table::pct(w.min_share(net.all()))};
        row.push_back(alive_of(w));
        for (int j = 0; j < net.size(); ++j)
            row.push_back(Table::num(w.rss_kb[j] / 1024.0) + "/" + std::to_string(w.fds[j]));
        t.row(row);
        r.samples.push_back(w);
        std::fprintf(stderr, "soak: %s s, min recv %s%%, %s alive\n", row[0].c_str(),
                     row[1].c_str(), row[2].c_str());
    }
    // Flat means the last sample holds what the first did.
    const Window& first = r.samples.front();
    const Window& last = r.samples.back();
    // Both start at 0, so shrinking shows as no growth: changes of -200 and 300 kB give 300. A
    // single sample is compared with itself and gives 0. The two figures may come from different
    // hosts.
    long grow = 0;
    int fds = 0;
    for (int j = 0; j < net.size(); ++j) {
        grow = std::max(grow, last.rss_kb[j] - first.rss_kb[j]);
        fds = std::max(fds, last.fds[j] - first.fds[j]);
    }
    r.report = t.text() + "largest growth from the first sample to the last: rss " +
               std::to_string(grow) + " kB, descriptors " + std::to_string(fds) + "\n";
    return r;
}

}  // namespace nettest
