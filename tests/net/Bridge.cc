/*
 * Builds the switch of a test network by running ip, nft, vde_switch and wirefilter as child
 * programs, and reports success as a bool. The constructor chooses between a kernel bridge and,
 * when a delay or jitter is asked for, a user-space core switch; a filled dir_ marks the second
 * kind, and attach() and apply() branch on it through delayed(). set_loss(), partition() and
 * heal() change the stored fault state, then apply() writes that whole state as one rule set. ok()
 * must hold before attach() can work.
 */
#include "tests/net/Bridge.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/harness/Process.h"
#include "tests/net/NsKill.h"

namespace nettest {

namespace {

const char* const kNft = "/usr/sbin/nft";
const char* const kVdeSwitch = "/usr/bin/vde_switch";
const char* const kWirefilter = "/usr/bin/wirefilter";

// Runs a program in a namespace to completion (daemons return at once).
bool run_in(const std::string& ns, const std::vector<std::string>& argv)
{
    std::vector<std::string> a = {"/usr/sbin/ip", "netns", "exec", ns};
    a.insert(a.end(), argv.begin(), argv.end());
    harness::Result r = harness::run(a, {}, 10000);
    bool good = r.finished && r.exited && r.exit_code == 0;
    if (!good)
        std::fprintf(stderr, "%s failed: %s%s", argv[0].c_str(), r.out.c_str(), r.err.c_str());
    return good;
}

// A switch's socket is a directory of its own.
void remove_tree(const std::string& path)
{
    // opendir() doubles as the directory test: a socket or plain file fails to open and is
    // unlinked instead. rmdir() takes only an empty directory, so the contents go first.
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                remove_tree(path + "/" + e->d_name);
        closedir(d);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// Hosts 0 and 2 give { "h0", "h2" }, an nftables set. apply() asks for one only when both sides
// have hosts.
std::string port_set(const std::vector<int>& hosts)
{
    std::string s = "{ ";
    for (size_t i = 0; i < hosts.size(); ++i)
        s += (i ? ", \"" : "\"") + Bridge::port_name(hosts[i]) + "\"";
    return s + " }";
}

}  // namespace

Bridge::Bridge(int delay_ms, int jitter_ms) : delay_ms_(delay_ms), jitter_ms_(jitter_ms)
{
    if (delay_ms > 0 || jitter_ms > 0) {
        char dir[] = "/tmp/lvnet-vde-XXXXXX";
        if (!ns_.ok() || !mkdtemp(dir))
            return;
        // Stored before the switch is started, so that the destructor removes the directory even
        // when vde_switch fails.
        dir_ = dir;
        ok_ =
            run_in(ns_.name(), {kVdeSwitch, "-s", dir_ + "/core", "-d", "-p", dir_ + "/core.pid"});
        return;
    }
    // Snooping off: every port gets every group's datagrams, as on a hub,
    // so the figures do not hang on the bridge's querier timing.
    ok_ = ns_.ok() && ns_.ip({"link", "add", "br0", "type", "bridge", "mcast_snooping", "0"}) &&
          ns_.ip({"link", "set", "br0", "up"});
}

Bridge::~Bridge()
{
    // The filters and the core switch are daemons in this namespace.
    kill_everything_in(ns_.name());
    if (!dir_.empty())
        remove_tree(dir_);
}

bool Bridge::attach(int host, Netns& host_ns)
{
    std::string port = port_name(host);
    if (!delayed())
        return ns_.ip({"link", "add", port, "type", "veth", "peer", "name", "eth0", "netns",
                       host_ns.name()}) &&
               ns_.ip({"link", "set", port, "master", "br0", "up"});
    // Per link: half the delay, half the jitter ("value+spread" is uniform).
    std::string d = std::to_string(delay_ms_ / 2) + "+" + std::to_string(jitter_ms_ / 2);
    // A delay of 40 and a jitter of 10 give "20+5" per filter; a frame passes the sender's and the
    // receiver's, which makes 40 +- 10. The order below matters: the tap must exist before its
    // switch opens it, and both switches must run before the filter joins them.
    std::string sock = dir_ + "/" + port;
    return host_ns.ip({"tuntap", "add", "dev", "eth0", "mode", "tap"}) &&
           run_in(host_ns.name(),
                  {kVdeSwitch, "-s", sock, "-tap", "eth0", "-d", "-p", sock + ".pid"}) &&
           run_in(ns_.name(), {kWirefilter, "-v", sock + ":" + dir_ + "/core", "-d", d, "--daemon",
                               "-p", sock + ".wf.pid"});
}

bool Bridge::set_loss(double percent)
{
    loss_ = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    return apply();
}

bool Bridge::partition(const std::vector<int>& side_a, const std::vector<int>& side_b)
{
    // Replaces an earlier cut and leaves the loss as it is; hosts on neither side still reach
    // both.
    side_a_ = side_a;
    side_b_ = side_b;
    return apply();
}

bool Bridge::heal()
{
    loss_ = 0;
    side_a_.clear();
    side_b_.clear();
    return apply();
}

bool Bridge::apply()
{
    if (delayed()) {
        std::fprintf(stderr, "faults need the bridge, not the delayed links\n");
        return false;
    }
    if (access(kNft, X_OK) != 0) {
        std::fprintf(stderr, "nft (nftables) is not installed: no faults\n");
        return false;
    }
    // Declared, flushed and filled in one transaction: no moment without
    // the old or the new rules.
    std::ostringstream r;
    // The empty declaration lets the flush succeed on the first call, when the table does not
    // exist yet; the flush keeps rules of earlier calls from piling up.
    r << "table bridge lvnet {}\nflush table bridge lvnet\n"
      << "table bridge lvnet {\n  chain faults {\n"
      << "    type filter hook forward priority 0; policy accept;\n";
    // The random number lies in 0..9999, so 2.5 percent becomes "< 250" and 100 percent "< 10000",
    // which holds for all of them. Adding 0.5 rounds, as 0.29 * 100 falls just under 29.
    if (loss_ > 0)
        r << "    ether type ip ip protocol udp numgen random mod 10000 < "
          << static_cast<int>(loss_ * 100 + 0.5) << " counter drop\n";
    if (!side_a_.empty() && !side_b_.empty()) {
        r << "    iifname " << port_set(side_a_) << " oifname " << port_set(side_b_)
          << " counter drop\n";
        r << "    iifname " << port_set(side_b_) << " oifname " << port_set(side_a_)
          << " counter drop\n";
    }
    r << "  }\n}\n";
    char path[] = "/tmp/lvnet-nft-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return false;
    std::string text = r.str();
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    harness::Result res =
        harness::run({"/usr/sbin/ip", "netns", "exec", ns_.name(), kNft, "-f", path}, {}, 10000);
    unlink(path);
    bool good = written && res.finished && res.exited && res.exit_code == 0;
    if (!good)
        std::fprintf(stderr, "nft failed: %s\n%s", res.err.c_str(), text.c_str());
    return good;
}

long long Bridge::dropped()
{
    harness::Result res = harness::run(
        {"/usr/sbin/ip", "netns", "exec", ns_.name(), kNft, "list", "table", "bridge", "lvnet"}, {},
        10000);
    long long n = 0;
    // A rule's counter is listed as "packets N bytes M": 12 and 3 add up to 15. The step of 8
    // skips the matched word and its space. Counts start again from 0 after a successful apply(),
    // which makes new rules.
    for (size_t p = 0; (p = res.out.find("packets ", p)) != std::string::npos; p += 8)
        n += std::atoll(res.out.c_str() + p + 8);
    return n;
}

}  // namespace nettest
