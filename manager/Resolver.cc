/*
 * Runs each getaddrinfo on a detached thread and hands the results to the loop. ask records a Job
 * and starts its thread; the thread fills in the answer under the job's lock and writes a byte to
 * the pipe; take, called by the loop, empties the pipe and collects the jobs that are done or past
 * their deadline. Jobs and pipe are held by shared pointers, so a thread that outlasts the
 * resolver still has both.
 */
#include "manager/Resolver.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include "net/SockOps.h"

// The pipe outlives the resolver while a thread may still write to it.
struct Resolver::Shared {
    int rfd = -1, wfd = -1;
    ~Shared()
    {
        if (rfd >= 0)
            close(rfd);
        if (wfd >= 0)
            close(wfd);
    }
};

struct Resolver::Job {
    unsigned long ticket = 0;
    std::string host;
    long long deadline = 0;
    // Guards done and answer, which the thread writes while take may be reading.
    std::mutex lock;
    bool done = false;
    Answer answer;
};

Resolver::Resolver() : shared_(std::make_shared<Shared>())
{
    int p[2];
    // Non-blocking at both ends: take reads until the pipe is empty, and a thread never waits on a
    // full one.
    if (pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0) {
        shared_->rfd = p[0];
        shared_->wfd = p[1];
    }
}

Resolver::~Resolver() = default;

int Resolver::fd() const
{
    return shared_->rfd;
}

unsigned long Resolver::ask(const std::string& host, std::string& why)
{
    if (shared_->rfd < 0) {
        why = "the resolver cannot be asked";
        return 0;
    }
    if (asked_.size() >= kMaxAsked) {
        why = std::to_string(kMaxAsked) + " names are being looked up already";
        return 0;
    }
    auto job = std::make_shared<Job>();
    // Counted up before use, so the first ticket is 1 and 0 stays free to mean failure.
    job->ticket = ++last_;
    job->host = host;
    job->deadline = sockops::now_ms() + kBoundMs;
    job->answer.ticket = job->ticket;
    job->answer.host = host;
    std::shared_ptr<Shared> shared = shared_;
    try {
        std::thread([job, shared] {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* res = nullptr;
            int r = getaddrinfo(job->host.c_str(), nullptr, &hints, &res);
            // Taken only after the look-up: held during it, the lock would make take wait for the
            // name server.
            std::lock_guard<std::mutex> hold(job->lock);
            if (r == 0 && res) {
                job->answer.found = true;
                job->answer.addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
            } else if (r == EAI_AGAIN) {
                job->answer.why = "no answer from the resolver for " + job->host;
            } else {
                job->answer.why = "no such host " + job->host;
            }
            if (res)
                freeaddrinfo(res);
            job->done = true;
            char one = 1;
            // The byte only wakes the loop. If the pipe is full it is readable already, so a
            // failed write loses nothing.
            ssize_t w = write(shared->wfd, &one, 1);
            (void)w;
        }).detach();
    } catch (const std::system_error&) {
        why = "no thread for a look-up";
        return 0;
    }
    // Added only once the thread runs, so a failed start leaves no job to time out.
    asked_.push_back(job);
    return job->ticket;
}

std::vector<Resolver::Answer> Resolver::take(long long now)
{
    char buf[64];
    while (read(shared_->rfd, buf, sizeof buf) > 0) {
    }
    std::vector<Answer> out;
    for (auto it = asked_.begin(); it != asked_.end();) {
        // A reference of its own, since the erase below may drop the last other one while hold
        // still has the job's mutex locked.
        std::shared_ptr<Job> job = *it;
        std::lock_guard<std::mutex> hold(job->lock);
        // Tested before the deadline, so an answer that came late but before this call is still
        // used.
        if (job->done) {
            out.push_back(job->answer);
        } else if (now >= job->deadline) {
            Answer late;
            late.ticket = job->ticket;
            late.host = job->host;
            late.why = "no answer from the resolver for " + job->host;
            out.push_back(late);
        } else {
            ++it;
            continue;
        }
        it = asked_.erase(it);
    }
    return out;
}
