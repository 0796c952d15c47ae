#include "tests/net/Bridge.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/harness/Process.h"

namespace nettest {

namespace {

const char* const kNft = "/usr/sbin/nft";

std::string port_set(const std::vector<int>& hosts)
{
    std::string s = "{ ";
    for (size_t i = 0; i < hosts.size(); ++i)
        s += (i ? ", \"" : "\"") + Bridge::port_name(hosts[i]) + "\"";
    return s + " }";
}

}  // namespace

Bridge::Bridge()
{
    // Snooping off: every port gets every group's datagrams, as on a hub,
    // so the figures do not hang on the bridge's querier timing.
    ok_ = ns_.ok() && ns_.ip({"link", "add", "br0", "type", "bridge", "mcast_snooping", "0"}) &&
          ns_.ip({"link", "set", "br0", "up"});
}

bool Bridge::set_loss(double percent)
{
    loss_ = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    return apply();
}

bool Bridge::partition(const std::vector<int>& side_a, const std::vector<int>& side_b)
{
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
    if (access(kNft, X_OK) != 0) {
        std::fprintf(stderr, "nft (nftables) is not installed: no faults\n");
        return false;
    }
    // Declared, flushed and filled in one transaction: no moment without
    // the old or the new rules.
    std::ostringstream r;
    r << "table bridge lvnet {}\nflush table bridge lvnet\n"
      << "table bridge lvnet {\n  chain faults {\n"
      << "    type filter hook forward priority 0; policy accept;\n";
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
    for (size_t p = 0; (p = res.out.find("packets ", p)) != std::string::npos; p += 8)
        n += std::atoll(res.out.c_str() + p + 8);
    return n;
}

}  // namespace nettest
