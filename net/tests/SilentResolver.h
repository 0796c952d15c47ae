#ifndef NET_TESTS_SILENTRESOLVER_H
#define NET_TESTS_SILENTRESOLVER_H

#include <functional>
#include <string>

#include "net/tests/Netns.h"

namespace nettest {

// What a check run beside a resolver that never answers found.
struct SilentRun {
    std::string unavailable;  // why it could not run; empty when it ran
    bool asked = false;       // the resolver got a question
    int status = -1;          // what the check returned
};

// Runs check in a child inside ns, with a mount namespace of its own in
// which the resolver is a socket on loopback that takes every question and
// answers none, and the hosts file names localhost alone (so not this
// host's name either). Only the child leaves the test's namespaces.
SilentRun beside_a_silent_resolver(const Netns& ns, const std::function<int()>& check);

}  // namespace nettest

#endif
