/*
 * Runs a child program with stdout and stderr captured through pipes, and waits with a time limit
 * for its output, its exit or its signal handlers. The constructor forks and executes; the waits
 * then loop over pump, which moves pipe data into out_ and err_, and reap, which records how the
 * child ended. Nothing reads the pipes in the background, so a child that fills one stalls until
 * the next wait.
 */
#include "tests/harness/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

extern char** environ;

namespace harness {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting forever.
int ms_left(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Overlapping matches count too: "aa" is found twice in "aaa".
size_t count_of(const std::string& hay, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

}  // namespace

// An entry "NAME=value" in env sets a variable and a bare "NAME" removes it. DISPLAY is not
// inherited, so a child has one only if env names it.
Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq)
            vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    vars.erase("DISPLAY");
    for (const auto& e : env) {
        size_t eq = e.find('=');
        if (eq == std::string::npos)
            vars.erase(e);
        else
            vars[e.substr(0, eq)] = e.substr(eq + 1);
    }
    std::vector<std::string> envs;
    for (const auto& kv : vars)
        envs.push_back(kv.first + "=" + kv.second);

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) < 0 || pipe2(err, O_CLOEXEC) < 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        // The copies made by dup2 lose close-on-exec, so 1 and 2 outlive execve while the original
        // pipe ends close.
        dup2(out[1], 1);
        dup2(err[1], 2);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, 0);
        std::vector<char*> a, v;
        for (const auto& s : argv)
            a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        for (const auto& s : envs)
            v.push_back(const_cast<char*>(s.c_str()));
        v.push_back(nullptr);
        // There is no PATH search, so argv[0] must be a path; a failed start shows up as exit code
        // 127.
        execve(a[0], a.data(), v.data());
        _exit(127);
    }
    // While the parent held a write end, its reads would never reach end of file.
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
    fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

Process::~Process()
{
    if (!done_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        reap(0);
    }
    if (out_fd_ >= 0)
        close(out_fd_);
    if (err_fd_ >= 0)
        close(err_fd_);
}

void Process::pump(int timeout_ms)
{
    struct pollfd p[2];
    int n = 0;
    if (out_fd_ >= 0)
        p[n++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0)
        p[n++] = {err_fd_, POLLIN, 0};
    if (n == 0) {
        // With no pipe left to wake poll, sleep in short steps so that the caller soon checks for
        // the exit again.
        if (timeout_ms > 0)
            poll(nullptr, 0, timeout_ms < 20 ? timeout_ms : 20);
        return;
    }
    if (poll(p, n, timeout_ms) <= 0)
        return;
    for (int i = 0; i < n; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buf[4096];
        ssize_t got = read(p[i].fd, buf, sizeof buf);
        std::string& into = p[i].fd == out_fd_ ? out_ : err_;
        if (got > 0) {
            into.append(buf, static_cast<size_t>(got));
        } else if (got == 0) {
            // End of file: the -1 tells the wait loops that this stream is finished.
            close(p[i].fd);
            (p[i].fd == out_fd_ ? out_fd_ : err_fd_) = -1;
        }
    }
}

// With options 0 this blocks until the child ends, with WNOHANG it only looks. A status can be
// collected just once, hence the done_ check.
void Process::reap(int options)
{
    if (done_ || pid_ <= 0)
        return;
    int status = 0;
    if (waitpid(pid_, &status, options) != pid_)
        return;
    done_ = true;
    if (WIFEXITED(status)) {
        exited_ = true;
        exit_code_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        term_signal_ = WTERMSIG(status);
    }
}

// Counts over everything captured since the start, so waiting for a second occurrence takes count
// 2, not another call with 1.
bool Process::wait_for_stderr(const std::string& needle, int count, int timeout_ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (count_of(err_, needle) < static_cast<size_t>(count)) {
        int left = ms_left(deadline);
        if (left == 0)
            return false;
        if (out_fd_ < 0 && err_fd_ < 0)
            return false;
        pump(left);
    }
    return true;
}

bool Process::wait_exit(int timeout_ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done_) {
        reap(WNOHANG);
        if (done_)
            break;
        int left = ms_left(deadline);
        if (left == 0) {
            kill(pid_, SIGKILL);
            reap(0);
            return false;
        }
        // Pumping keeps a child from blocking on a full pipe, and the 50 ms cap brings reap round
        // again even when no output arrives.
        pump(left < 50 ? left : 50);
    }
    // A grandchild may still hold the pipes; its output is not ours to wait for.
    auto drain_end = Clock::now() + std::chrono::seconds(2);
    while ((out_fd_ >= 0 || err_fd_ >= 0) && Clock::now() < drain_end)
        pump(100);
    return true;
}

bool Process::running()
{
    reap(WNOHANG);
    return !done_;
}

bool Process::catches(int sig)
{
    if (!running())
        return false;
    std::string path = "/proc/" + std::to_string(pid_) + "/status";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return false;
    char line[256];
    unsigned long long mask = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "SigCgt: %llx", &mask) == 1)
            break;
    std::fclose(f);
    // Signal n is bit n-1 of the mask: SIGTERM, 15, is caught when 0x4000 is set.
    return (mask >> (sig - 1)) & 1;
}

// Useful before signal(), since a handler not yet installed would leave the default action to end
// the child.
bool Process::wait_catches(int sig, int timeout_ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!catches(sig)) {
        int left = ms_left(deadline);
        if (left == 0 || !running())
            return false;
        pump(left < 20 ? left : 20);
    }
    return true;
}

void Process::signal(int sig)
{
    // After reaping, the process number may belong to another process, so nothing is sent.
    if (!done_ && pid_ > 0)
        kill(pid_, sig);
}

Result run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
           int timeout_ms)
{
    Process p(argv, env);
    bool finished = p.wait_exit(timeout_ms);
    return {finished, p.exited(), p.exit_code(), p.out(), p.err()};
}

std::string bin_dir()
{
    return LUMENOVID_BIN_DIR;
}

// Stops them one after another, so the limits add up: three stubborn children with ms 1000 take
// about three seconds. wait_exit kills those that outlast theirs.
void stop_all(const std::vector<std::unique_ptr<Process>>& procs, int ms)
{
    for (const auto& p : procs)
        if (p && p->running()) {
            p->signal(SIGTERM);
            p->wait_exit(ms);
        }
}

}  // namespace harness
