#ifndef FUZZ_FUZZDISPATCHER_H
#define FUZZ_FUZZDISPATCHER_H

#include <cstddef>

#include "conf/ConfClient.h"

class Msg;
class Network;
class Prog;

// A conference client with its own user and no manager, whose event
// handler reads of each message what the video program reads of it. A
// message with a wrongly typed value that gets as far as the handler, or
// that comes from a manager when typed_input is set, aborts the run: it is
// what the checks before them are there to stop.
class FuzzDispatcher : public ConfClient {
public:
    explicit FuzzDispatcher(Prog* prog);

    int ctl_dispatch(ConfEvent ev, ConfUser* user, Msg* msg) override;
    // Receives and dispatches every message the stream holds now, at most
    // limit of them.
    void drain(Network* stream, int limit);

    size_t seen = 0;
    bool typed_input = false;
};

#endif
