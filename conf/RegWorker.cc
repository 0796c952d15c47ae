/*
 * Jobs pass from a queue to at most MAX_THREADS threads, then to a finished list that deliver
 * empties on the loop's thread. A byte in a pipe tells the loop to call it. One mutex guards the
 * queues, counters and flags, and is released while work or done parts run.
 */
#include "conf/RegWorker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

RegWorker::RegWorker()
{
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        wake[0] = wake[1] = -1;
}

RegWorker::~RegWorker()
{
    {
        std::lock_guard<std::mutex> l(mu);
        stopping = true;
        queue.clear();
        ordered.clear();
    }
    cv.notify_all();
    // Joined with mu released, since each thread needs it to see stopping and return.
    for (std::thread& t : threads)
        t.join();
    for (int fd : wake)
        if (fd >= 0)
            close(fd);
}

void RegWorker::enqueue(Job job)
{
    queue.push_back(std::move(job));
    if (idle == 0 && threads.size() < MAX_THREADS)
        threads.emplace_back([this] { run(); });
    else
        cv.notify_one();
}

void RegWorker::post(std::function<void()> work, std::function<void()> done)
{
    std::lock_guard<std::mutex> l(mu);
    enqueue(Job{std::move(work), std::move(done)});
}

void RegWorker::post_ordered(std::function<void()> work, std::function<void()> done)
{
    std::lock_guard<std::mutex> l(mu);
    Job job{std::move(work), std::move(done), true};
    // With A, B and C posted in turn, A is queued and B and C wait in ordered until their
    // predecessor's work ends.
    if (ordered_busy) {
        ordered.push_back(std::move(job));
        return;
    }
    ordered_busy = true;
    enqueue(std::move(job));
}

void RegWorker::run()
{
    std::unique_lock<std::mutex> l(mu);
    for (;;) {
        ++idle;
        cv.wait(l, [this] { return stopping || !queue.empty(); });
        --idle;
        if (stopping)
            return;
        Job job = std::move(queue.front());
        queue.pop_front();
        l.unlock();
        job.work();
        l.lock();
        if (job.ordered && !stopping) {
            ordered_busy = !ordered.empty();
            if (ordered_busy) {
                // No notify is needed: this thread looks at the queue again before it sleeps.
                queue.push_back(std::move(ordered.front()));
                ordered.pop_front();
            }
        }
        finished.push_back(std::move(job));
        // A full pipe is readable already: one byte or many, the loop
        // takes every finished job at once.
        char b = 1;
        while (write(wake[1], &b, 1) < 0 && errno == EINTR) {
        }
    }
}

void RegWorker::deliver()
{
    char buf[64];
    // Emptied before finished is taken, so a job ending later leaves a fresh byte.
    while (read(wake[0], buf, sizeof buf) > 0) {
    }
    std::deque<Job> done;
    {
        std::lock_guard<std::mutex> l(mu);
        // Swapped out so that done parts run unlocked; one that posts would otherwise deadlock on
        // mu.
        done.swap(finished);
    }
    // A done part may post again, or end the client that owns this worker
    // no more than any input handler may: it runs as one.
    for (Job& j : done)
        if (j.done)
            j.done();
}
