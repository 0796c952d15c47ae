/*
 * Runs a private PulseAudio server out of a scratch folder and drives it with pactl. start()
 * launches the server and polls until it answers. env() gives the same socket and folders to the
 * server, to each pactl call and, through use_here(), to this process, so that they all meet in
 * one place. The Process object is kept after stop(), so log() can still return its error output.
 */
#include "tests/harness/SoundServer.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace harness {

std::string on_path(const std::string& name)
{
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // An empty entry is skipped by the end > at test. After the last entry at becomes size + 1,
    // which ends the loop.
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        std::string p = dirs.substr(at, end - at) + "/" + name;
        if (end > at && access(p.c_str(), X_OK) == 0)
            return p;
        at = end + 1;
    }
    return "";
}

// Members are initialised in the order of their declaration: dir_ must come before run_, and run_
// before socket_, as each is built from the one before.
SoundServer::SoundServer() : run_(dir_.path() + "/run"), socket_(run_ + "/native")
{
    mkdir(run_.c_str(), 0700);
}

SoundServer::~SoundServer()
{
    stop();
}

bool SoundServer::available()
{
    return !on_path("pulseaudio").empty() && !on_path("pactl").empty();
}

bool SoundServer::start(const std::vector<std::string>& sinks)
{
    std::vector<std::string> argv{on_path("pulseaudio"),
                                  "--daemonize=no",
                                  "-n",
                                  "--system=no",
                                  "--realtime=no",
                                  "--high-priority=no",
                                  "--use-pid-file=no",
                                  "--exit-idle-time=-1",
                                  "--log-target=stderr",
                                  "-L",
                                  "module-native-protocol-unix auth-anonymous=1 socket=" + socket_};
    for (const std::string& s : sinks) {
        argv.push_back("-L");
        argv.push_back("module-null-sink rate=48000 channels=1 sink_name=" + s);
    }
    proc_ = std::make_unique<Process>(argv, env());
    // The process exists before its socket answers, hence up to 100 tries with 100 ms between
    // them. A server that has already ended stops the wait at once.
    for (int i = 0; i < 100; i++) {
        if (pactl({"info"}).exit_code == 0)
            return true;
        if (!proc_->running())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void SoundServer::stop()
{
    // The test makes a call before start(), or a second call, do nothing.
    if (proc_ && proc_->running()) {
        proc_->signal(SIGTERM);
        proc_->wait_exit(5000);
    }
}

Result SoundServer::pactl(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{on_path("pactl")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, env(), 5000);
}

bool SoundServer::unload_sink(const std::string& name)
{
    // A module's line holds its index, a tab, its name, a tab, its arguments and a tab. The
    // closing tab in the search keeps sink "a" from matching "ab". From the match the code goes
    // back to the start of the line and takes the text up to the first tab, say 18, as the index
    // to unload.
    std::string mods = pactl({"list", "short", "modules"}).out;
    // The arguments, then a tab and the module's properties.
    size_t at = mods.find("sink_name=" + name + "\t");
    if (at == std::string::npos)
        return false;
    size_t line = mods.rfind('\n', at);
    line = line == std::string::npos ? 0 : line + 1;
    return pactl({"unload-module", mods.substr(line, mods.find('\t', line) - line)}).exit_code == 0;
}

std::vector<std::string> SoundServer::env() const
{
    return {"PULSE_SERVER=unix:" + socket_, "PULSE_RUNTIME_PATH=" + run_ + "/pulse",
            "XDG_RUNTIME_DIR=" + run_, "HOME=" + dir_.path()};
}

void SoundServer::use_here() const
{
    for (const std::string& e : env()) {
        size_t eq = e.find('=');
        // The first '=' parts name from value, and the final 1 replaces a value already set.
        setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
}

std::string SoundServer::log()
{
    return proc_ ? proc_->err() : "";
}

}  // namespace harness
