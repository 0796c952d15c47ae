#ifndef MANAGER_RESOLVER_H
#define MANAGER_RESOLVER_H

#include <netinet/in.h>

#include <memory>
#include <string>
#include <vector>

// Host names looked up off the serving loop: each on a thread of its own,
// whose answer comes back through a pipe the loop watches. A look-up that
// has not answered within the bound is answered as failed at once; its
// thread ends when the resolver lets it and its late answer is dropped.
class Resolver {
public:
    struct Answer {
        unsigned long ticket = 0;
        std::string host;
        bool found = false;
        in_addr addr{};
        std::string why;  // when not found
    };

    Resolver();
    ~Resolver();
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;

    // Readable when an answer may have arrived; -1 when no pipe could be made.
    int fd() const;
    // A ticket for the answer, or 0 with why set when none can be asked.
    unsigned long ask(const std::string& host, std::string& why);
    // What has been answered, and the look-ups past the bound as failures.
    std::vector<Answer> take(long long now);
    bool idle() const { return asked_.empty(); }

    static const int kBoundMs = 3000;
    // Look-ups at once; a silent resolver holds a thread for many seconds.
    static const size_t kMaxAsked = 16;

private:
    struct Shared;
    struct Job;
    std::shared_ptr<Shared> shared_;
    std::vector<std::shared_ptr<Job>> asked_;
    unsigned long last_ = 0;
};

#endif
