/*
 * Runs the manager and peer programs of one test participant in an environment of their own and
 * watches their stderr to learn when they are ready. Later lumeno commands run in that same
 * environment. start_manager fills in mgraddr and corrects key, so both are to be read only after
 * it has returned true. What the programs published can then be counted in the loopback registry.
 */
#include "conf/tests/Conference.h"

#include <arpa/inet.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "conf/Prog.h"
#include "conf/Registry.h"

namespace conftest {

namespace {

// Matches do not overlap: "aa" is counted twice in "aaaa". n must not be empty, or the search
// would stay at one position forever.
size_t count_of(const std::string& s, const std::string& n)
{
    size_t c = 0;
    for (size_t p = s.find(n); p != std::string::npos; p = s.find(n, p + n.size()))
        ++c;
    return c;
}

}  // namespace

// A process has a block of eight uids, so uid_slot must stay within 0 to 7. Pid 12345 with slot 2
// gives 20000 + 3345 * 8 + 2 = 46762.
Instance::Instance(int uid_slot)
    : uid(20000 + static_cast<int>(getpid() % 9000) * 8 + uid_slot),
      home(std::make_unique<harness::ScratchHome>())
{
    passwd* pw = getpwuid(geteuid());
    login = std::string(pw ? pw->pw_name : "user") + "." + std::to_string(uid);
    key = login + "@127.0.0.1";
}

Instance::~Instance()
{
    // The manager is asked to quit while the scratch home still exists: members are destroyed
    // after this body, peer first, then mgr, then home.
    if (mgr && mgr->running())
        lumeno({"quit"});
    if (mgr)
        mgr->wait_exit(3000);
}

std::vector<std::string> Instance::env() const
{
    const char* path = getenv("PATH");
    return {"LUMENO_UID=" + std::to_string(uid),
            "HOME=" + home->path(),
            home->env(),
            "PATH=" + harness::bin_dir() + ":" + (path ? path : "/usr/bin:/bin"),
            "LUMENO_LOGIN",
            runtime_dir.empty() ? "XDG_RUNTIME_DIR" : "XDG_RUNTIME_DIR=" + runtime_dir};
}

bool Instance::start_manager(const std::string& addr, const std::vector<std::string>& prefix)
{
    std::vector<std::string> argv = prefix;
    for (const char* a : {"lumeno", "-d", "-a"})
        argv.push_back(a == std::string("lumeno") ? harness::bin_dir() + "/lumeno" : a);
    argv.push_back(addr);
    if (!accept.empty()) {
        argv.push_back("-A");
        argv.push_back(accept);
    }
    argv.insert(argv.end(), mgr_options.begin(), mgr_options.end());
    mgr = std::make_unique<harness::Process>(argv, env());
    if (!mgr->wait_for_stderr("managers reach it at ", 1, 8000))
        return false;
    std::string e = mgr->err();
    // 21 is the length of the searched text, so p is where the address begins; the rest of that
    // line becomes mgraddr.
    size_t p = e.find("managers reach it at ") + 21;
    mgraddr = e.substr(p, e.find('\n', p) - p);
    key = login + "@" + addr;
    return true;
}

bool Instance::start_peer(int seconds, const std::vector<std::string>& prefix,
                          const std::string& site_file)
{
    std::vector<std::string> argv = prefix;
    argv.push_back(harness::bin_dir() + "/conf_peer");
    argv.push_back(std::to_string(seconds));
    if (!site_file.empty())
        argv.push_back(site_file);
    peer = std::make_unique<harness::Process>(argv, env());
    return peer->wait_for_stderr("REGISTERED", 1, 25000);
}

harness::Result Instance::lumeno(const std::vector<std::string>& args,
                                 const std::vector<std::string>& prefix)
{
    std::vector<std::string> argv = prefix;
    argv.push_back(harness::bin_dir() + "/lumeno");
    argv.insert(argv.end(), args.begin(), args.end());
    return harness::run(argv, env(), 15000);
}

bool Instance::peer_says(const std::string& text, int timeout_ms, int count)
{
    return peer && peer->wait_for_stderr(text, count, timeout_ms);
}

int Instance::count_in_peer(const std::string& text)
{
    // The peer is not expected to print this text, so the wait normally lasts its full 50 ms and
    // gives late output time to arrive. A peer must have been started.
    peer->wait_for_stderr("\x01never", 1, 50);
    return static_cast<int>(count_of(peer->err(), text));
}

int registry_entries(const std::string& login, int chnl, int proto)
{
    unsigned long a = htonl(INADDR_LOOPBACK);
    Registry* d = registry_dump(&a);
    int n = 0;
    for (Registry* r = d; r; r = r->r_next) {
        // Login, channel and program name are looked up in the entry's key, the transport kind in
        // its value. An entry without a channel counts as channel 0.
        const char* l = av_find_string(r->r_entry.e_key, AT_LOGIN);
        int c = av_find_int(r->r_entry.e_key, AT_CHANNEL, 0);
        int k = av_find_int(r->r_entry.e_value, AT_PROTO, 0);
        // The manager publishes its participant under the same login.
        const char* prog = av_find_string(r->r_entry.e_key, AT_PROGNAME, "");
        if (l && login == l && c == chnl && (proto == 0 || k == proto) &&
            strcmp(prog, kManagerName) != 0)
            ++n;
    }
    registry_freelist(d);
    return n;
}

}  // namespace conftest
