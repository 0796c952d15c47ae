#ifndef TESTS_NET_NSKILL_H
#define TESTS_NET_NSKILL_H

#include <string>

namespace nettest {

// Kills (SIGKILL) every process in the named network namespace: what a
// host's own shutdown left behind, daemons that detached, or the programs
// of a harness that died.
void kill_everything_in(const std::string& netns);

}  // namespace nettest

#endif
