/*
 * Brings up the real rpcbind and registry for tests that need them. ensure_registry() sets PATH,
 * then gets rpcbind running, then the registry, and returns the reason when a step fails.
 */
#include "conf/tests/Services.h"

#include <unistd.h>

#include <cstdlib>

#include "conf/Registry.h"
#include "tests/harness/Process.h"

namespace conftest {

void use_built_programs()
{
    std::string bin = harness::bin_dir();
    const char* old = getenv("PATH");
    std::string path = bin + ":" + (old ? old : "/usr/bin:/bin");
    // Left alone when bin already leads, so repeated calls do not lengthen PATH.
    if (!old || std::string(old).rfind(bin + ":", 0) != 0)
        setenv("PATH", path.c_str(), 1);
}

// Exit status 3 means the mount failed, 4 that rpcbind and 5 that the registry did not answer
// within some fifty tries.
const char kTestHostServices[] = R"(
set -u
mount -t tmpfs tmpfs /run || exit 3
mkdir -p /run/rpcbind && chown _rpc /run/rpcbind 2>/dev/null
/usr/sbin/rpcbind -w -r -f & P1=$!
i=0; until /usr/sbin/rpcinfo -p 127.0.0.1 >/dev/null 2>&1; do i=$((i+1)); [ $i -gt 50 ] && exit 4; sleep 0.1; done
"$BIN/Zuvazove_voz" & P2=$!
i=0; until /usr/sbin/rpcinfo -u 127.0.0.1 105002 1 >/dev/null 2>&1; do i=$((i+1)); [ $i -gt 50 ] && exit 5; sleep 0.1; done
)";

bool ensure_rpcbind()
{
    // The socket file may outlast its rpcbind, so an answer is required too.
    if (access("/run/rpcbind.sock", F_OK) == 0 &&
        harness::run({"/usr/sbin/rpcinfo", "-p", "127.0.0.1"}, {}, 5000).exit_code == 0)
        return true;
    if (access("/usr/sbin/rpcbind", X_OK) != 0)
        return false;
    // Remote calls on: broadcasts of the registry travel through them.
    harness::run({"/usr/sbin/rpcbind", "-w", "-r"}, {}, 5000);
    // Starting is not yet answering: asks up to 50 times, pausing 100 ms.
    for (int i = 0; i < 50; ++i) {
        if (harness::run({"/usr/sbin/rpcinfo", "-p", "127.0.0.1"}, {}, 5000).exit_code == 0)
            return true;
        usleep(100000);
    }
    return false;
}

std::string ensure_registry()
{
    use_built_programs();
    if (!ensure_rpcbind())
        return "rpcbind is not available";
    if (registry_start() != 0)
        return "the registry service does not start";
    return "";
}

}  // namespace conftest
