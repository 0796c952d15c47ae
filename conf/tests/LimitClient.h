#ifndef CONF_TESTS_LIMITCLIENT_H
#define CONF_TESTS_LIMITCLIENT_H

#include <string>
#include <vector>

#include "conf/tests/PollClient.h"

class UniStr;

// A participant that judges the site limits as the video program does,
// on a poll loop with the worker on: the count when a conference starts,
// the domain of each user who joins. It counts its ticks and remembers
// when each decision came.
class LimitClient : public PollClient {
public:
    LimitClient();
    ~LimitClient() override;

    int ctl_dispatch(ConfEvent ev, ConfUser* u, Msg* msg) override;
    void tick() override { ++ticks; }
    // The manager's end of a socket pair whose other end is the control
    // connection; messages sent there are dispatched by the loop.
    UniStr* manager();
    // The own user "me" on 127.0.0.1.
    void make_me();
    // Runs until a decision came, or ms passed.
    bool run_until_decided(int ms);

    struct Decision {
        int event;
        int limited;
        int ticks_before;
        size_t events_before;
    };
    std::vector<Decision> decisions;
    std::vector<int> events;
    int ticks = 0;

private:
    UniStr* mgr = nullptr;
};

#endif
