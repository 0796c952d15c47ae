#ifndef CONF_TESTS_SERVICES_H
#define CONF_TESTS_SERVICES_H

#include <string>

namespace conftest {

// Puts the built programs first on PATH.
void use_built_programs();
// Starts rpcbind when none runs (remote calls on, warm start); true when
// one runs afterwards.
bool ensure_rpcbind();
// rpcbind and the host's registry; empty, or why they cannot be had.
std::string ensure_registry();

// The start of a shell script for a test host, run in a network
// namespace and a mount namespace of its own: rpcbind with a private
// socket file (P1) and the registry (P2, from $BIN) come up, or the
// script exits.
extern const char kTestHostServices[];

}  // namespace conftest

#define REGISTRY_REQUIRED()                                    \
    do {                                                       \
        std::string why_ = conftest::ensure_registry();        \
        if (!why_.empty())                                     \
            GTEST_SKIP() << "registry test skipped: " << why_; \
    } while (0)

#endif
