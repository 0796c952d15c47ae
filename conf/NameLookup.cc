/*
 * Turns addresses into names and back without letting a slow resolver hold the caller past its
 * limit. Both look-ups go through ask_within, which runs the blocking call on a detached thread
 * and waits for the result in a shared Pending. A late answer is dropped, but its thread counts in
 * g_out until the resolver returns; with kMaxOut look-ups running, a new one gets NAME_LATE at
 * once.
 */
#include "conf/NameLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Look-ups left running past their wait; a resolver that never answers
// must not gather threads without end.
std::atomic<int> g_out{0};
const int kMaxOut = 8;

// Shared by caller and thread, and freed by whichever lets go last. mu guards done, rc and host.
struct Pending {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    int rc = 0;
    char host[NI_MAXHOST] = "";
};

}  // namespace

bool is_dotted_address(const char* host)
{
    in_addr a;
    return host && inet_pton(AF_INET, host, &a) == 1;
}

namespace {

// Runs ask (which fills host and returns a resolver code) on a thread of
// its own and waits no longer than ms for it.
template <class Ask>
NameAnswer ask_within(Ask ask, int ms, std::string* out)
{
    // Raising the count before testing its old value keeps two callers from both taking the last
    // place: the ninth sees 8 and backs out.
    if (g_out.fetch_add(1) >= kMaxOut) {
        g_out.fetch_sub(1);
        return NAME_LATE;
    }
    auto p = std::make_shared<Pending>();
    try {
        std::thread([p, ask] {
            // The resolver fills a local buffer with mu free; holding mu meanwhile would keep
            // wait_for from returning on time.
            char host[NI_MAXHOST] = "";
            int rc = ask(host, sizeof host);
            std::lock_guard<std::mutex> l(p->mu);
            p->rc = rc;
            if (rc == 0)
                std::snprintf(p->host, sizeof p->host, "%s", host);
            p->done = true;
            g_out.fetch_sub(1);
            p->cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread started, so its own decrement will not happen.
        g_out.fetch_sub(1);
        return NAME_LATE;
    }
    std::unique_lock<std::mutex> l(p->mu);
    // Testing done also covers an answer that arrived before the wait began, and spurious
    // wake-ups.
    if (!p->cv.wait_for(l, std::chrono::milliseconds(ms), [&p] { return p->done; }))
        return NAME_LATE;
    if (p->rc != 0)
        return NAME_NONE;
    *out = p->host;
    return NAME_FOUND;
}

}  // namespace

NameAnswer name_of_address(const char* dotted, int ms, std::string* name)
{
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    if (!dotted || inet_pton(AF_INET, dotted, &sin.sin_addr) != 1)
        return NAME_NONE;
    return ask_within(
        [sin](char* host, size_t len) {
            // Without NI_NAMEREQD an address that has no name would come back as its own digits.
            return getnameinfo(reinterpret_cast<const sockaddr*>(&sin), sizeof sin, host,
                               static_cast<socklen_t>(len), nullptr, 0, NI_NAMEREQD);
        },
        ms, name);
}

NameAnswer address_of_name(const char* host, int ms, std::string* dotted)
{
    if (!host || !*host)
        return NAME_NONE;
    if (is_dotted_address(host)) {
        *dotted = host;
        return NAME_FOUND;
    }
    // Copied because the thread may outlive the caller's host string.
    std::string name(host);
    return ask_within(
        [name](char* out, size_t len) {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* res = nullptr;
            int rc = getaddrinfo(name.c_str(), nullptr, &hints, &res);
            if (rc != 0)
                return rc;
            // Stands unless an IPv4 entry converts; the first that does wins.
            rc = EAI_NONAME;
            for (addrinfo* r = res; r; r = r->ai_next)
                if (r->ai_family == AF_INET && r->ai_addrlen == sizeof(sockaddr_in) &&
                    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(r->ai_addr)->sin_addr, out,
                              static_cast<socklen_t>(len))) {
                    rc = 0;
                    break;
                }
            freeaddrinfo(res);
            return rc;
        },
        ms, dotted);
}
