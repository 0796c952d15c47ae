/*
 * Forks a child that enters the given network namespace, lays its own resolv.conf and hosts over
 * the system's, opens a UDP socket on loopback port 53 and then runs the check. The child reports
 * through its exit status alone, which the parent turns into a SilentRun. Statuses from 100 up
 * carry the child's own meanings, so a check has to return less than that.
 */
#include "net/tests/SilentResolver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tests/harness/ScratchHome.h"

namespace nettest {

namespace {

// The child's exit statuses beyond those of the check itself.
enum { kAsked = 100, kNoMount, kNoResolver };

}  // namespace

SilentRun beside_a_silent_resolver(const Netns& ns, const std::function<int()>& check)
{
    SilentRun run;
    harness::ScratchHome dir;
    std::string conf = dir.path() + "/resolv.conf", hosts = dir.path() + "/hosts";
    // One try of a second each keeps a faulty program's wait short.
    std::ofstream(conf) << "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
    std::ofstream(hosts) << "127.0.0.1 localhost\n";

    pid_t pid = fork();
    if (pid < 0) {
        run.unavailable = "fork failed";
        return run;
    }
    if (pid == 0) {
        Enter in(ns);
        // The new mount tree is made private before the bind mounts; with shared propagation they
        // would spread to the namespace it was copied from.
        if (!in.ok() || unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0 ||
            mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
            _exit(kNoMount);
        int dns = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (dns < 0 || bind(dns, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
            _exit(kNoResolver);
        int status = check();
        // Nothing reads the socket, so a question sent during the check is still queued and a poll
        // without waiting finds it. It then replaces the check's own status.
        pollfd p = {dns, POLLIN, 0};
        _exit(poll(&p, 1, 0) > 0 ? kAsked : status);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        run.unavailable = "the child did not end by itself";
        return run;
    }
    int code = WEXITSTATUS(status);
    if (code == kNoMount || code == kNoResolver)
        run.unavailable = "no private resolver settings here";
    run.asked = code == kAsked;
    run.status = code;
    return run;
}

}  // namespace nettest
