#ifndef TESTS_NET_BRIDGE_H
#define TESTS_NET_BRIDGE_H

#include <string>
#include <vector>

#include "net/tests/Netns.h"

namespace nettest {

// The switch of a test network: a namespace of its own holding one
// bridge, to which every test host's link is a port ("h0", "h1", ...).
// It has no address and no route out, so nothing leaves the test network.
// Faults are nftables rules on the bridge's forward hook, so they act on
// the wire between hosts and apply to each copy of a flooded datagram.
//
// With a delay (this kernel has no netem), the links are instead tap
// devices served by virtual switches, one per host, each joined to a
// core switch through a wire filter that delays every frame by half the
// delay, give or take half the jitter: host to host is delay +- jitter.
// The switches talk over Unix sockets in a private directory; the filters
// and the core switch run in the switch namespace. nftables faults do not
// apply to such a network.
class Bridge {
public:
    Bridge(int delay_ms = 0, int jitter_ms = 0);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;
    bool ok() const { return ok_; }
    bool delayed() const { return !dir_.empty(); }
    // Gives the host namespace its link "eth0" into this switch.
    bool attach(int host, Netns& host_ns);
    const Netns& ns() const { return ns_; }
    Netns& ns() { return ns_; }
    static std::string port_name(int host) { return "h" + std::to_string(host); }

    // Drops this share of the UDP datagrams crossing the bridge (0 to 100).
    bool set_loss(double percent);
    // Cuts every frame between the two groups of hosts, both ways.
    bool partition(const std::vector<int>& side_a, const std::vector<int>& side_b);
    // Removes every fault.
    bool heal();
    // Frames the rules dropped so far.
    long long dropped();

private:
    bool apply();

    Netns ns_;
    bool ok_ = false;
    int delay_ms_;
    int jitter_ms_;
    std::string dir_;
    double loss_ = 0;
    std::vector<int> side_a_, side_b_;
};

}  // namespace nettest

#endif
