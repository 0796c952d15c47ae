#ifndef TESTS_NET_TESTHOST_H
#define TESTS_NET_TESTHOST_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "net/tests/Netns.h"
#include "tests/harness/Process.h"

namespace nettest {

class Bridge;

// Byte and packet counters of a host's link, as its kernel counts them.
struct WireCount {
    long long rx_bytes = 0;
    long long rx_packets = 0;
    long long tx_bytes = 0;
    long long tx_packets = 0;
    // Datagrams the host's kernel dropped because a socket's receive
    // buffer was full.
    long long rcvbuf_drops = 0;
};

// One test host: a network namespace linked to the switch ("eth0",
// 10.99.0.N+1/24, multicast routed on it) and a private mount namespace
// with its own /run and /tmp, in which run rpcbind, the registry, the
// conference manager and, when asked, an X server on ":0". Everything
// runs under one shell that ends it all when the host goes, when it is
// told to, or when the harness process disappears.
class TestHost {
public:
    // Links the host and starts its services; wait_up() then tells whether
    // they came up, so that many hosts start at once.
    TestHost(int index, Bridge& bridge, bool with_x);
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    bool wait_up(int timeout_ms = 30000);
    // Tells the services to end without waiting; the destructor waits.
    void stop();
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    int index() const { return index_; }
    const std::string& addr() const { return addr_; }
    // Where other managers reach this host's manager.
    std::string mgraddr() const;
    bool has_display() const { return with_x_; }
    const Netns& ns() const { return ns_; }

    // argv run inside the host: its network and its mount namespace.
    std::vector<std::string> inside(const std::vector<std::string>& argv) const;
    // The environment of programs run inside.
    std::vector<std::string> env(const std::vector<std::string>& more = {}) const;
    harness::Result run(const std::vector<std::string>& argv, int timeout_ms = 15000) const;
    harness::Result lumeno(const std::vector<std::string>& args) const;

    pid_t manager_pid() const { return mgr_pid_; }
    pid_t registry_pid() const { return reg_pid_; }
    pid_t xserver_pid() const { return x_pid_; }
    bool manager_running() const;
    WireCount wire() const;
    // The services' own output so far (while the host runs).
    std::string log();
    // A file in the home (/tmp) of the host's own programs.
    bool put_home_file(const std::string& name, const std::string& text) const;

    static const int kManagerPort = 7000;

private:
    int index_;
    bool with_x_;
    std::string addr_;
    Netns ns_;
    std::unique_ptr<harness::Process> shell_;
    pid_t shell_pid_ = -1;
    pid_t mgr_pid_ = -1;
    pid_t reg_pid_ = -1;
    pid_t x_pid_ = -1;
    bool ok_ = false;
    std::string error_;
};

}  // namespace nettest

#endif
