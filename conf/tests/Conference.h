#ifndef CONF_TESTS_CONFERENCE_H
#define CONF_TESTS_CONFERENCE_H

#include <memory>
#include <string>
#include <vector>

#include "tests/harness/Process.h"
#include "tests/harness/ScratchHome.h"

namespace conftest {

// One participant instance for the process tests: its own LUMENO_UID,
// scratch home, conference manager and poll-loop participant.
class Instance {
public:
    // uid_slot picks one of a few LUMENO_UID values unique to this process.
    explicit Instance(int uid_slot);
    ~Instance();

    std::vector<std::string> env() const;
    // Starts the manager, announcing addr; false when it did not come up.
    bool start_manager(const std::string& addr = "127.0.0.1",
                       const std::vector<std::string>& prefix = {});
    // Starts the participant; false when it did not register.
    bool start_peer(int seconds = 30, const std::vector<std::string>& prefix = {},
                    const std::string& site_file = "");
    // Runs "lumeno ARGS..." against this instance's manager.
    harness::Result lumeno(const std::vector<std::string>& args,
                           const std::vector<std::string>& prefix = {});
    bool peer_says(const std::string& text, int timeout_ms = 8000, int count = 1);
    int count_in_peer(const std::string& text);

    int uid;
    // XDG_RUNTIME_DIR of the instance's programs; none when empty.
    std::string runtime_dir;
    std::string login;    // the manager's default login for this instance
    std::string key;      // login@127.0.0.1, the user key peers see
    std::string mgraddr;  // host/port other managers reach it at
    // Whose calls the manager joins (its -A): the tests' conferences are
    // called by managers just made, so any by default; empty: no -A.
    std::string accept = "always";
    // Further options of the manager.
    std::vector<std::string> mgr_options;
    std::unique_ptr<harness::ScratchHome> home;
    std::unique_ptr<harness::Process> mgr;
    std::unique_ptr<harness::Process> peer;
};

// How many registry entries of the loopback registry have this login and
// channel, with the given transport kind (any when 0).
int registry_entries(const std::string& login, int chnl, int proto = 0);

}  // namespace conftest

#endif
