/*
 * Records when limit decisions reach a participant running on a poll loop. A started conference or
 * a joining user makes ctl_dispatch begin a check, whose callback stores the outcome with the tick
 * and event counts of that moment. The callback also sets stop, which run_until_decided relies on
 * to return early.
 */
#include "conf/tests/LimitClient.h"

#include <sys/socket.h>

#include "conf/ConfUser.h"
#include "conf/Hlist.h"
#include "conf/Msg.h"
#include "conf/Prog.h"
#include "net/UniStr.h"

namespace {

Prog g_prog(kVideoName, kFamilyVersion, 1, "lumenovid", 5);

}  // namespace

LimitClient::LimitClient() : PollClient(&g_prog)
{
    async_registry = true;
    tick_ms = 50;
}

LimitClient::~LimitClient()
{
    delete mgr;
}

UniStr* LimitClient::manager()
{
    // The socket pair is made on the first call; later calls return the same end. Null means that
    // no pair could be made.
    if (!mgr) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
            return nullptr;
        c_ctl = pair_end(sv[0]);
        mgr = pair_end(sv[1]);
        monitor_ctl_dat_input(c_ctl, sv[0]);
    }
    return mgr;
}

void LimitClient::make_me()
{
    Msg me(M_REGISTER);
    me.add(AT_USER, AT_LIST,
           av_create(AT_LOGIN, AT_STRING, "me", AT_HOST, AT_STRING, "127.0.0.1", 0), 0);
    delete c_me;
    c_me = new ConfUser(this, &me, 1);
}

int LimitClient::ctl_dispatch(ConfEvent ev, ConfUser* u, Msg*)
{
    events.push_back(ev);
    // ev is captured by value so that the callback can outlive this call.
    auto record = [this, ev](int limited) {
        decisions.push_back(Decision{ev, limited, ticks, events.size()});
        stop = true;
    };
    if (ev == CE_STARTED)
        limit_proc_then("LumenoVideo", 0, record);
    else if (ev == CE_USER_ADDED && u)
        limit_domain_then("LumenoVideo", u->u_hosts ? u->u_hosts->h_host : "", record);
    return 0;
}

bool LimitClient::run_until_decided(int ms)
{
    // Only decisions made during this run count, so the earlier number is kept for comparison.
    size_t had = decisions.size();
    stop = false;
    run_for(ms);
    stop = false;
    return decisions.size() > had;
}
