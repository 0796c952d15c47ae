#include "tests/net/TestHost.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/net/Bridge.h"
#include "tests/net/NsKill.h"

namespace nettest {

namespace {

// rpcbind keeps its socket file in /run and the manager its socket in
// /tmp: both are private to the host, so hosts never meet through the
// file system. The programs' home is /tmp too. The services log to a
// file there, not to a pipe nobody may be reading. The loop at the end
// watches the harness process.
const char kHostScript[] = R"(
set -u
echo "HOST $$" >&2
mount -t tmpfs -o mode=755 tmpfs /run || exit 3
# A build tree under /tmp stays reachable under the host's own /tmp.
case "$BIN" in /tmp/*) mkdir -p /run/bin && mount --bind "$BIN" /run/bin || exit 3 ;; esac
mount -t tmpfs -o mode=1777 tmpfs /tmp || exit 3
case "$BIN" in /tmp/*) mkdir -p "$BIN" && mount --bind /run/bin "$BIN" || exit 3 ;; esac
mkdir -p /run/rpcbind && chown _rpc /run/rpcbind 2>/dev/null
echo "$(id -un):x:$(id -u):$(id -g)::/tmp:/bin/sh" >/tmp/passwd
P1= P2= P3= P4=
stop() { trap '' TERM INT; kill $P4 $P3 $P2 $P1 2>/dev/null; wait; exit 0; }
trap stop TERM INT
# Up to 30 s each: a loaded host starts an X server slowly.
up() { i=0; until eval "$1"; do i=$((i+1)); [ $i -gt 300 ] && { echo "NOT UP $2" >&3; cat /tmp/host.log >&3; stop; }; sleep 0.1; done; }
exec 3>&2 2>/tmp/host.log
/usr/sbin/rpcbind -w -r -f & P1=$!
up '/usr/sbin/rpcinfo -p 127.0.0.1 >/dev/null 2>&1' rpcbind
"$BIN/Zuvazove_voz" & P2=$!
up '/usr/sbin/rpcinfo -u 127.0.0.1 105002 1 >/dev/null 2>&1' registry
# The harness chooses each host's programs: no audio program of its own.
"$BIN/lumeno" -d -a "$ADDR" -p "$PORT" -A always -audio '' & P3=$!
up '[ -S /tmp/.confmgr.$(id -u) ]' manager
if [ "$WITHX" = 1 ]; then
  Xvfb :0 -nolisten tcp -noreset -screen 0 1024x768x24 >/dev/null 2>&1 & P4=$!
  up '[ -S /tmp/.X11-unix/X0 ]' Xvfb
fi
echo "PIDS $P1 $P2 $P3 ${P4:-0}" >&3
echo "HOST UP" >&3
while kill -0 "$WATCH" 2>/dev/null; do sleep 0.5 & wait $!; done
stop
)";

const char* const kIp = "/usr/sbin/ip";

}  // namespace

TestHost::TestHost(int index, Bridge& bridge, bool with_x)
    : index_(index), with_x_(with_x), addr_("10.99.0." + std::to_string(index + 1))
{
    bool linked = ns_.ok() && bridge.attach(index, ns_) &&
                  ns_.ip({"addr", "add", addr_ + "/24", "brd", "+", "dev", "eth0"}) &&
                  ns_.ip({"link", "set", "eth0", "up"}) &&
                  ns_.ip({"route", "add", "224.0.0.0/4", "dev", "eth0"});
    if (!linked) {
        error_ = "could not link host " + std::to_string(index) + " to the bridge";
        return;
    }
    shell_ = std::make_unique<harness::Process>(
        std::vector<std::string>{kIp, "netns", "exec", ns_.name(), "/usr/bin/unshare", "--mount",
                                 "--propagation", "private", "/bin/sh", "-c", kHostScript},
        env({"BIN=" + harness::bin_dir(), "ADDR=" + addr_, "PORT=" + std::to_string(kManagerPort),
             "WATCH=" + std::to_string(getpid()), std::string("WITHX=") + (with_x ? "1" : "0")}));
}

bool TestHost::wait_up(int timeout_ms)
{
    if (!shell_)
        return false;
    bool up = shell_->wait_for_stderr("HOST UP", 1, timeout_ms);
    const std::string& e = shell_->err();
    size_t h = e.find("HOST ");
    if (h != std::string::npos)
        shell_pid_ = std::atoi(e.c_str() + h + 5);
    size_t p = e.find("PIDS ");
    if (p != std::string::npos) {
        std::istringstream in(e.substr(p + 5));
        long rpcb, reg, mgr, x = 0;
        in >> rpcb >> reg >> mgr >> x;
        reg_pid_ = static_cast<pid_t>(reg);
        mgr_pid_ = static_cast<pid_t>(mgr);
        x_pid_ = x > 0 ? static_cast<pid_t>(x) : -1;
    }
    ok_ = up && shell_pid_ > 0 && mgr_pid_ > 0;
    if (!ok_)
        error_ = "host " + std::to_string(index_) + " did not come up: " + e;
    return ok_;
}

void TestHost::stop()
{
    if (shell_ && shell_->running())
        shell_->signal(SIGTERM);
}

TestHost::~TestHost()
{
    if (shell_) {
        stop();
        shell_->wait_exit(5000);
    }
    // What the shell did not end: a program that ignores SIGTERM, a
    // participant, or everything when the shell itself is gone.
    kill_everything_in(ns_.name());
}

std::string TestHost::mgraddr() const
{
    return addr_ + "/" + std::to_string(kManagerPort);
}

std::vector<std::string> TestHost::inside(const std::vector<std::string>& argv) const
{
    std::vector<std::string> a = {
        "/usr/bin/nsenter", "-t", std::to_string(shell_pid_), "-n", "-m", "--"};
    a.insert(a.end(), argv.begin(), argv.end());
    return a;
}

std::vector<std::string> TestHost::env(const std::vector<std::string>& more) const
{
    const char* path = getenv("PATH");
    std::vector<std::string> e = {
        "LUMENO_UID", "LUMENO_LOGIN", "HOME=/tmp",
        // The video program finds its home in the password database:
        // this one puts it in the host's own /tmp.
        "LUMENOVID_PASSWD=/tmp/passwd",
        "PATH=" + harness::bin_dir() + ":" + (path ? path : "/usr/sbin:/usr/bin:/sbin:/bin")};
    if (with_x_)
        e.push_back("DISPLAY=:0");
    e.insert(e.end(), more.begin(), more.end());
    return e;
}

harness::Result TestHost::run(const std::vector<std::string>& argv, int timeout_ms) const
{
    return harness::run(inside(argv), env(), timeout_ms);
}

harness::Result TestHost::lumeno(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv = {harness::bin_dir() + "/lumeno"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

bool TestHost::manager_running() const
{
    // A manager that ended stays a zombie until the shell reaps it.
    std::ifstream st("/proc/" + std::to_string(mgr_pid_) + "/stat");
    std::string text;
    std::getline(st, text);
    size_t paren = text.rfind(')');
    return mgr_pid_ > 0 && paren != std::string::npos && paren + 2 < text.size() &&
           text[paren + 2] != 'Z' && text[paren + 2] != 'X';
}

WireCount TestHost::wire() const
{
    // Any process of the host shows the host's own interfaces here.
    WireCount w;
    std::ifstream dev("/proc/" + std::to_string(shell_pid_) + "/net/dev");
    std::string line;
    while (std::getline(dev, line)) {
        size_t c = line.find("eth0:");
        if (c == std::string::npos)
            continue;
        std::istringstream in(line.substr(c + 5));
        long long v[16] = {};
        for (int i = 0; i < 16 && (in >> v[i]); ++i) {
        }
        w.rx_bytes = v[0];
        w.rx_packets = v[1];
        w.tx_bytes = v[8];
        w.tx_packets = v[9];
    }
    std::ifstream snmp("/proc/" + std::to_string(shell_pid_) + "/net/snmp");
    std::string names;
    while (std::getline(snmp, line)) {
        if (line.compare(0, 4, "Udp:") != 0)
            continue;
        if (names.empty()) {
            names = line;
            continue;
        }
        std::istringstream n(names), v(line);
        for (std::string name, value; n >> name && v >> value;)
            if (name == "RcvbufErrors")
                w.rcvbuf_drops = std::atoll(value.c_str());
        break;
    }
    return w;
}

std::string TestHost::log()
{
    std::ifstream in("/proc/" + std::to_string(shell_pid_) + "/root/tmp/host.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace nettest

namespace nettest {

bool TestHost::put_home_file(const std::string& name, const std::string& text) const
{
    // The host's /tmp is its own mount, seen through any of its processes.
    std::ofstream out("/proc/" + std::to_string(shell_pid_) + "/root/tmp/" + name);
    out << text;
    return static_cast<bool>(out.flush());
}

}  // namespace nettest
