/*
 * Runs a conference client on poll(). Descriptors enter a list of watches, each with a kind and a
 * network, and serve() turns a readable one into the callback of its kind. Two loops feed serve():
 * run_for(), the timed main loop, which also runs the timers and hands writable streams to
 * output_ready(), and dispatch_input(), a nested wait for one descriptor to become writable.
 * Callbacks may change the lists while a loop is at work, so watches are copied before they are
 * served.
 */
#include "conf/tests/PollClient.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "conf/Attribute.h"
#include "conf/ConfUser.h"
#include "net/SockOps.h"
#include "net/UNaddr.h"
#include "net/UniStr.h"

void PollClient::watch(Network* net, int fd, Kind kind)
{
    // The first watch on a descriptor wins: a later one changes neither kind nor network until
    // stop_monitor_input() drops it.
    if (fd < 0 || watching(fd))
        return;
    // Newest first, which is also the order in which readable descriptors are served.
    watches.insert(watches.begin(), Watch{fd, kind, net});
}

bool PollClient::watching(int fd) const
{
    for (const Watch& w : watches)
        if (w.fd == fd)
            return true;
    return false;
}

void PollClient::stop_monitor_input(Network*, int fd)
{
    for (size_t i = 0; i < watches.size(); ++i)
        if (watches[i].fd == fd) {
            watches.erase(watches.begin() + static_cast<long>(i));
            return;
        }
}

bool PollClient::monitor_worker_input(int fd)
{
    if (!async_registry)
        return false;
    watch(nullptr, fd, WORKER);
    return true;
}

void PollClient::serve(const Watch& w)
{
    switch (w.kind) {
    case CTL:
        ctl_dat_input_callback(w.net, w.fd);
        break;
    case SVC:
        usr_svc_input_callback(w.net, w.fd);
        break;
    case DAT:
        usr_dat_input_callback(w.net, w.fd);
        break;
    case WORKER:
        worker_input();
        break;
    }
}

// Serves one input a pass until fd is writable. With nothing watched it returns at once, and a
// handler that drops the last watch ends the wait too.
void PollClient::dispatch_input(int fd)
{
    while (!watches.empty()) {
        std::vector<pollfd> fds;
        fds.push_back({fd, POLLOUT, 0});
        for (const Watch& w : watches)
            fds.push_back({w.fd, POLLIN, 0});
        int r = poll(fds.data(), fds.size(), -1);
        if (r < 0 && errno == EINTR)
            continue;
        // An error or hang-up on fd must end the wait as well: poll() would report it at once on
        // each pass and the loop would spin.
        if (r < 0 || (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)))
            return;
        for (size_t i = 1; i < fds.size(); ++i)
            if (fds[i].revents) {
                // The handler may insert or erase watches, so it gets a copy, and the break drops
                // fds, whose indices may no longer match.
                Watch w = watches[i - 1];
                serve(w);
                break;
            }
    }
}

void PollClient::want_output(Stream* s, int)
{
    if (std::find(outs.begin(), outs.end(), s) == outs.end())
        outs.push_back(s);
}

void PollClient::output_done(Stream* s, int)
{
    outs.erase(std::remove(outs.begin(), outs.end(), s), outs.end());
}

void PollClient::run_for(int ms)
{
    long long end = sockops::now_ms() + ms;
    while (!stop) {
        long long now = sockops::now_ms();
        if (now >= end)
            return;
        // Both deadlines start at 0, so periodic() and tick() run on the first pass. The next one
        // counts from now, so missed rounds are not made up.
        if (now >= next_period) {
            periodic();
            next_period = now + PERIOD_MS;
        }
        if (now >= next_tick) {
            tick();
            next_tick = now + tick_ms;
        }
        std::vector<pollfd> fds;
        std::vector<Watch> snap = watches;
        for (const Watch& w : snap)
            fds.push_back({w.fd, POLLIN, 0});
        std::vector<Stream*> out = outs;
        for (Stream* s : out)
            fds.push_back({s->getsfd(), POLLOUT, 0});
        // Sleeps to the nearest deadline: with now 1000, end 5000, next_period 1500 and next_tick
        // 1200 the wait is 200 ms.
        long long wait = std::min(end, std::min(next_period, next_tick)) - now;
        int r = poll(fds.data(), fds.size(), static_cast<int>(wait < 0 ? 0 : wait));
        if (r <= 0)
            continue;
        // One writable stream a pass: what it does may drop any of them.
        for (size_t i = 0; i < out.size(); ++i)
            if (fds[snap.size() + i].revents &&
                std::find(outs.begin(), outs.end(), out[i]) != outs.end()) {
                output_ready(out[i]);
                break;
            }
        // Drops the output slots, leaving fds[i] to stand for snap[i].
        fds.resize(snap.size());
        // A handler may unwatch or replace what the snapshot holds: serve
        // only what is still watched, as it is now.
        for (size_t i = 0; i < fds.size() && !stop; ++i) {
            if (!fds[i].revents)
                continue;
            for (const Watch& w : watches)
                if (w.fd == snap[i].fd) {
                    // Copied because the handler may change watches under w; the break leaves the
                    // loop before its iterator is used again.
                    Watch now_w = w;
                    serve(now_w);
                    break;
                }
        }
    }
}

std::string PollClient::key_of(ConfUser* u)
{
    char k[256];
    return u ? u->key(k, sizeof k) : "?";
}

UniStr* PollClient::pair_end(int fd)
{
    UniStr* u = new UniStr;
    u->fd = fd;
    u->connected = 1;
    u->u_sndaddr = new UNaddr("/pair");
    u->u_rcvaddr = new UNaddr("/pair");
    return u;
}

void PollClient::open_video_channels(int* r0, int* r1)
{
    *r0 = c_me->listen(0, CP_UDP, nullptr, -1);
    *r1 = c_me->listen(1, CP_TCP, nullptr, -1);
    announce_video();
}

int PollClient::listen_video_datagrams(char* group, size_t len)
{
    group[0] = '\0';
    if (ttl < 0)
        return c_me->listen(0, CP_UDP, nullptr, -1);
    get_maddr(1, group, len);
    return c_me->listen(0, CP_MULTICAST, group, -1);
}

void PollClient::announce_video()
{
    Attribute* caps = av_create(AT_VCAPS, AT_INTEGER, 5, 0);
    set_ready(caps);
    av_destroy(caps);
}
