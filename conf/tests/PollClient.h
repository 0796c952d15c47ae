#ifndef CONF_TESTS_POLLCLIENT_H
#define CONF_TESTS_POLLCLIENT_H

#include <cstddef>
#include <string>
#include <vector>

#include "conf/ConfClient.h"

class UniStr;

// Drives a conference client on a plain poll loop, the way the toolkit
// binding does on the toolkit's: one watch per descriptor, the callback
// of its kind when readable, periodic() on a timer.
class PollClient : public ConfClient {
public:
    explicit PollClient(Prog* prog) : ConfClient(prog) {}

    void monitor_ctl_dat_input(Network* net, int fd) override { watch(net, fd, CTL); }
    void monitor_usr_svc_input(Network* net, int fd) override { watch(net, fd, SVC); }
    void monitor_usr_dat_input(Network* net, int fd) override { watch(net, fd, DAT); }
    void stop_monitor_input(Network* net, int fd) override;
    void dispatch_input(int fd) override;
    void want_output(Stream* s, int fd) override;
    void output_done(Stream* s, int fd) override;
    // Registry look-ups run off the loop only when async_registry is set.
    bool monitor_worker_input(int fd) override;

    // Serves input for up to ms milliseconds; returns early when stop is set.
    void run_for(int ms);
    // Called every tick_ms while running, after periodic().
    virtual void tick() {}
    bool watching(int fd) const;

    // A connected stream on one end of a socket pair, for a manager the
    // test plays.
    static UniStr* pair_end(int fd);
    // The user's key, "?" for none.
    static std::string key_of(ConfUser* u);
    // What a video participant does when a conference starts: channel 0
    // on UDP, channel 1 on TCP, the capability announced. The two listen
    // results in r0 and r1.
    void open_video_channels(int* r0, int* r1);
    // Channel 0 as the video program opens it: on a multicast conference
    // the session's group, named for channel 1 (its name into group),
    // else UDP (group ""). The listen result.
    int listen_video_datagrams(char* group, size_t len);
    // The video capability announced, which makes the participant ready.
    void announce_video();

    bool stop = false;
    int tick_ms = 200;
    bool async_registry = false;

private:
    enum Kind { CTL, SVC, DAT, WORKER };
    struct Watch {
        int fd;
        Kind kind;
        Network* net;
    };
    void watch(Network* net, int fd, Kind kind);
    void serve(const Watch& w);

    std::vector<Watch> watches;
    // Streams with queued output, watched for writing.
    std::vector<Stream*> outs;
    long long next_period = 0;
    long long next_tick = 0;
};

#endif
