#ifndef CONF_REGWORKER_H
#define CONF_REGWORKER_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs registry calls off the event loop. A job's work runs on a worker
// thread and may only use what it was given (copies, never the
// conference model); its done part runs later on the loop's thread, from
// deliver(), which the loop calls when fd() is readable.
class RegWorker {
public:
    RegWorker();
    // Waits for the work that runs (every call in it is bounded) and drops
    // done parts not yet delivered.
    ~RegWorker();
    RegWorker(const RegWorker&) = delete;
    RegWorker& operator=(const RegWorker&) = delete;

    // The descriptor for the loop to watch; -1 when none could be made.
    int fd() const { return wake[0]; }
    void post(std::function<void()> work, std::function<void()> done);
    // Work that must not overtake or be overtaken by other work posted
    // here (changes to one table): one at a time, in the order posted,
    // beside the work posted with post().
    void post_ordered(std::function<void()> work, std::function<void()> done);
    // Loop thread only.
    void deliver();

    // Work that may run at one time; more waits its turn.
    enum { MAX_THREADS = 4 };

private:
    struct Job {
        std::function<void()> work;
        std::function<void()> done;
        bool ordered = false;
    };
    void run();
    void enqueue(Job job);

    int wake[2] = {-1, -1};
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Job> queue;
    std::deque<Job> finished;
    // Ordered work waiting for the one in hand to finish.
    std::deque<Job> ordered;
    bool ordered_busy = false;
    std::vector<std::thread> threads;
    int idle = 0;
    bool stopping = false;
};

#endif
