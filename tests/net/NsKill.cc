/*
 * Asks ip for the namespace's process ids and signals each in turn.
 */
#include "tests/net/NsKill.h"

#include <signal.h>

#include <sstream>

#include "tests/harness/Process.h"

namespace nettest {

void kill_everything_in(const std::string& netns)
{
    harness::Result r = harness::run({"/usr/sbin/ip", "netns", "pids", netns}, {}, 5000);
    std::istringstream in(r.out);
    // To kill(), 0 or a negative pid means a group of processes, and 1 is init.
    for (long pid; in >> pid;)
        if (pid > 1)
            kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace nettest
