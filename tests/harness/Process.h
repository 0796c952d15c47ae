#ifndef TESTS_HARNESS_PROCESS_H
#define TESTS_HARNESS_PROCESS_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace harness {

// A child program with its standard output and error captured. env
// entries "NAME=value" set a variable, a bare "NAME" removes it; the rest
// of the environment is the test's own, without DISPLAY.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& env);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // Collects output until the child's error output holds needle count
    // times, or the time runs out. True when it did.
    bool wait_for_stderr(const std::string& needle, int count, int timeout_ms);
    // Waits for the exit; false on timeout (the child is then killed).
    bool wait_exit(int timeout_ms);
    bool running();
    // True once the child has installed a handler for sig (from
    // /proc/PID/status), so a test knows the signal will not kill it.
    bool catches(int sig);
    // Waits until catches(sig) or the time runs out.
    bool wait_catches(int sig, int timeout_ms);
    void signal(int sig);

    bool exited() const { return exited_; }
    int exit_code() const { return exit_code_; }
    int term_signal() const { return term_signal_; }
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    void pump(int timeout_ms);
    void reap(int options);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    bool exited_ = false;
    bool done_ = false;
    int exit_code_ = -1;
    int term_signal_ = 0;
    std::string out_;
    std::string err_;
};

// Runs a program to completion (or kills it after timeout_ms).
struct Result {
    bool finished;
    bool exited;
    int exit_code;
    std::string out;
    std::string err;
};
Result run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
           int timeout_ms = 20000);

// Directory of the built programs.
std::string bin_dir();

// Ends with SIGTERM each that still runs, waiting up to ms for each.
void stop_all(const std::vector<std::unique_ptr<Process>>& procs, int ms = 5000);

}  // namespace harness

#endif
