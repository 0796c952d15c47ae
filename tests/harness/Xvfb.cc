/*
 * Starts an Xvfb process, learns which display number it took, and ends it with the object. The
 * constructor builds the arguments, forks, and reads the number from a pipe that the server writes
 * to through -displayfd. On failure number_ stays -1 and error_ gives the reason. On success pid_
 * is kept for the destructor, which stops and reaps the child.
 */
#include "tests/harness/Xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace harness {

namespace {

void stop_child(pid_t pid)
{
    // pid_ is -1 when no server runs, and kill() with 0 or -1 would signal a process group or
    // every process it may reach.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // The child gets 100 checks 20 ms apart, about two seconds, to end by itself before SIGKILL.
    // Either way waitpid reaps it, so no zombie stays behind.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

XvfbOptions XvfbOptions::eight_bit(int visual_class)
{
    XvfbOptions o;
    o.depth = 8;
    o.visual_class = visual_class;
    return o;
}

Xvfb::Xvfb(const XvfbOptions& opts)
{
    int fds[2];
    if (pipe(fds) < 0) {
        error_ = "pipe failed";
        return;
    }
    // The pipe's write end keeps its number across fork and exec, so it can be passed as text. The
    // default options give the screen "640x480x24". With -noreset the server keeps its state when
    // the last client leaves.
    std::vector<std::string> args = {"Xvfb",
                                     "-displayfd",
                                     std::to_string(fds[1]),
                                     "-screen",
                                     "0",
                                     std::to_string(opts.width) + "x" +
                                         std::to_string(opts.height) + "x" +
                                         std::to_string(opts.depth),
                                     "-noreset"};
    if (opts.tcp) {
        args.push_back("-listen");
        args.push_back("tcp");
    } else {
        args.push_back("-nolisten");
        args.push_back("tcp");
    }
    // Class 0 is a real choice, so only a negative value omits the option.
    if (opts.visual_class >= 0) {
        args.push_back("-cc");
        args.push_back(std::to_string(opts.visual_class));
    }
    if (!opts.font_path.empty()) {
        args.push_back("-fp");
        args.push_back(opts.font_path);
    }
    if (!opts.shm) {
        args.push_back("-extension");
        args.push_back("MIT-SHM");
    }

    pid_ = fork();
    if (pid_ < 0) {
        error_ = "fork failed";
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid_ == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            if (!getenv("LUMENOVID_TEST_XVFB_LOG"))
                dup2(devnull, 2);
        }
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp("Xvfb", argv.data());
        // Reached only if the exec failed; _exit skips the exit handlers and buffered output that
        // the fork copied from the parent.
        _exit(127);
    }
    // With the parent's copy closed, a server that dies makes read() return 0, which ends the wait
    // below before the 20 seconds are up.
    close(fds[1]);

    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The number may arrive in pieces, and only the newline shows that it is complete: "1" and
    // then "2\n" make display 12. A poll that times out or is interrupted goes back to the
    // deadline check.
    while (text.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            break;
        struct pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (text.find('\n') == std::string::npos) {
        error_ = "Xvfb did not report a display number";
        stop_child(pid_);
        // The child is already reaped, so the destructor must not signal a pid that may since
        // belong to another process.
        pid_ = -1;
        return;
    }
    number_ = std::atoi(text.c_str());
}

Xvfb::~Xvfb()
{
    stop_child(pid_);
}

std::string Xvfb::display_name() const
{
    return ":" + std::to_string(number_);
}

std::string Xvfb::tcp_display_name() const
{
    return "127.0.0.1:" + std::to_string(number_);
}

}  // namespace harness
