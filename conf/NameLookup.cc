#include "conf/NameLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Look-ups left running past their wait; a resolver that never answers
// must not gather threads without end.
std::atomic<int> g_out{0};
const int kMaxOut = 8;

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

NameAnswer name_of_address(const char* dotted, int ms, std::string* name)
{
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    if (!dotted || inet_pton(AF_INET, dotted, &sin.sin_addr) != 1)
        return NAME_NONE;
    if (g_out.fetch_add(1) >= kMaxOut) {
        g_out.fetch_sub(1);
        return NAME_LATE;
    }
    auto p = std::make_shared<Pending>();
    try {
        std::thread([p, sin] {
            char host[NI_MAXHOST];
            int rc = getnameinfo(reinterpret_cast<const sockaddr*>(&sin), sizeof sin, host,
                                 sizeof host, nullptr, 0, NI_NAMEREQD);
            std::lock_guard<std::mutex> l(p->mu);
            p->rc = rc;
            if (rc == 0)
                std::snprintf(p->host, sizeof p->host, "%s", host);
            p->done = true;
            g_out.fetch_sub(1);
            p->cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        g_out.fetch_sub(1);
        return NAME_LATE;
    }
    std::unique_lock<std::mutex> l(p->mu);
    if (!p->cv.wait_for(l, std::chrono::milliseconds(ms), [&p] { return p->done; }))
        return NAME_LATE;
    if (p->rc != 0)
        return NAME_NONE;
    *name = p->host;
    return NAME_FOUND;
}
