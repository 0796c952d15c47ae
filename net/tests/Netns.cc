/*
 * Builds throwaway network namespaces for tests by running the ip program, and moves threads in
 * and out of them. Tests first ask unavailable(), which also clears leftovers, then create a Netns
 * or a Link and open their sockets while an Enter object is alive. Destructors undo the work:
 * Enter returns the thread to its former namespace and Netns deletes the one it named. Failures
 * are kept in ok_ for the test to check, not thrown.
 */
#include "net/tests/Netns.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/harness/Process.h"

namespace nettest {

namespace {

// remove_leftovers relies on this prefix being 6 characters long, both to compare it and to find
// the process number after it.
const char* const kPrefix = "lvnet-";
const int kTimeoutMs = 10000;
// The harness starts programs by path, without a search.
const char* const kIp = "/usr/sbin/ip";
int counter = 0;

bool run_ip(const std::vector<std::string>& args, std::string* out = nullptr)
{
    std::vector<std::string> argv{kIp};
    argv.insert(argv.end(), args.begin(), args.end());
    harness::Result r = harness::run(argv, {}, kTimeoutMs);
    if (out)
        *out = r.out;
    // Success needs all three: the program ended in time, ended by itself and returned 0.
    bool good = r.finished && r.exited && r.exit_code == 0;
    if (!good)
        std::fprintf(stderr, "ip failed: %s", r.err.c_str());
    return good;
}

// Namespaces named for a process that no longer runs are leftovers of a
// test program that crashed before its destructors ran.
void remove_leftovers()
{
    std::string list;
    if (!run_ip({"netns", "list"}, &list))
        return;
    std::istringstream in(list);
    std::string name;
    while (in >> name) {
        if (name.compare(0, 6, kPrefix) != 0)
            continue;
        // atoi stops at the second dash, so "lvnet-4321-0" gives 4321.
        int pid = std::atoi(name.c_str() + 6);
        // Signal 0 only tests whether the process exists. ESRCH alone means it is gone; a refusal
        // for lack of permission means it still runs. Zero is excluded because kill would take it
        // as the caller's own process group.
        if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH)
            run_ip({"netns", "delete", name});
        std::string rest;
        std::getline(in, rest);
    }
}

}  // namespace

std::string Netns::unavailable()
{
    // The static runs this check, and the cleanup in it, once per process; later calls return the
    // stored answer.
    static std::string why = [] {
        if (geteuid() != 0)
            return std::string("not running as root");
        if (access(kIp, X_OK) != 0)
            return std::string("\"ip\" (iproute2) is not installed");
        harness::Result r = harness::run({kIp, "netns", "list"}, {}, kTimeoutMs);
        if (!r.finished || !r.exited || r.exit_code != 0)
            return std::string("\"ip netns\" is not available: ") + r.err;
        remove_leftovers();
        return std::string();
    }();
    return why;
}

Netns::Netns()
{
    name_ = kPrefix + std::to_string(getpid()) + "-" + std::to_string(counter++);
    // A new namespace starts with its loopback interface down.
    ok_ = run_ip({"netns", "add", name_}) && ip({"link", "set", "lo", "up"});
}

Netns::~Netns()
{
    run_ip({"netns", "delete", name_});
}

bool Netns::ip(const std::vector<std::string>& args)
{
    std::vector<std::string> a{"-n", name_};
    a.insert(a.end(), args.begin(), args.end());
    return run_ip(a);
}

bool Netns::ip_batch(const std::string& lines)
{
    char path[] = "/tmp/lvnet-batch-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return false;
    // A short write counts as failure, so a batch cut in the middle is not run.
    bool written = write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
    close(fd);
    bool good = written && run_ip({"-n", name_, "-batch", path});
    unlink(path);
    return good;
}

Enter::Enter(const Netns& ns)
{
    // The way home is opened before setns, since afterwards this path would name the new
    // namespace. It goes through thread-self because each thread has its own network namespace, so
    // the object must also be destroyed on the thread that made it.
    home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    std::string path = "/var/run/netns/" + ns.name();
    int target = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (home_ >= 0 && target >= 0)
        ok_ = setns(target, CLONE_NEWNET) == 0;
    if (target >= 0)
        close(target);
}

Enter::~Enter()
{
    if (home_ >= 0) {
        if (ok_ && setns(home_, CLONE_NEWNET) != 0)
            std::perror("setns back");
        close(home_);
    }
}

Link::Link()
{
    static int links = 0;
    // Keeps the third octet between 1 and 250. Process 1000 gets 7000 % 250 + 1 = 1 for its first
    // link and 2 for its second.
    int n = (getpid() * 7 + links++) % 250 + 1;
    addr_a = "198.18." + std::to_string(n) + ".1";
    addr_b = "198.18." + std::to_string(n) + ".2";
    // The order matters: v1 must be in b before b can configure it, and the routes come last
    // because the kernel refuses a route over a link that is down. "brd +" derives the broadcast
    // address from the /24.
    ok_ = a.ok() && b.ok() && a.ip({"link", "add", "v0", "type", "veth", "peer", "name", "v1"}) &&
          a.ip({"link", "set", "v1", "netns", b.name()}) &&
          a.ip({"addr", "add", addr_a + "/24", "brd", "+", "dev", "v0"}) &&
          b.ip({"addr", "add", addr_b + "/24", "brd", "+", "dev", "v1"}) &&
          a.ip({"link", "set", "v0", "up"}) && b.ip({"link", "set", "v1", "up"}) &&
          a.ip({"route", "add", "224.0.0.0/4", "dev", "v0"}) &&
          b.ip({"route", "add", "224.0.0.0/4", "dev", "v1"});
}

}  // namespace nettest
