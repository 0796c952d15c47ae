/*
 * Feeds the messages of a stream to a conference client and reads the values its event handler
 * would use, so that bad ones show as a crash or an abort. drain() receives each message and
 * passes it to dispatch_msg(), from which events come back to ctl_dispatch(); what is read there
 * is added up in seen.
 */
#include "fuzz/FuzzDispatcher.h"

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conf/ConfUser.h"
#include "conf/Hlist.h"
#include "conf/Msg.h"
#include "net/Network.h"
#include "net/SockOps.h"

namespace {

size_t length(const char* s)
{
    return s ? std::strlen(s) : 0;
}

// av_check_types() returns the offending attribute and puts its type in got; 0 means that all
// types fit.
void must_be_typed(const Msg* m, const char* where)
{
    int got = 0;
    unsigned short bad = av_check_types(m->m_list, &got);
    if (bad) {
        std::fprintf(stderr, "%s: attribute %u of type %d\n", where, bad, got);
        std::abort();
    }
}

}  // namespace

FuzzDispatcher::FuzzDispatcher(Prog* prog) : ConfClient(prog)
{
    Msg me(M_REGISTER);
    me.add(AT_USER, AT_LIST, av_create(AT_LOGIN, AT_STRING, "me", AT_HOST, AT_STRING, "h", 0), 0);
    c_me = new ConfUser(this, &me, 1);
}

int FuzzDispatcher::ctl_dispatch(ConfEvent ev, ConfUser* user, Msg* msg)
{
    // Checked before the lookups below, which read values as the type they expect.
    if (msg)
        must_be_typed(msg, "an ill-typed message reached the event handler");
    if (user)
        seen += length(user->u_login) + length(user->u_name) +
                (user->u_hosts ? length(user->u_hosts->h_host) : 0);
    if (!msg)
        return 0;
    switch (ev) {
    case CE_MESSAGE:
        seen += length(msg->find_string(AT_TEXT, ""));
        break;
    case CE_DATA:
        seen += static_cast<size_t>(msg->find_int(AT_VCTLMSG, 0));
        break;
    case CE_USER_ADDED:
        seen += static_cast<size_t>(av_find_int(get_cap(msg), AT_VCAPS, 0));
        break;
    case CE_CHNL_CONNECTED:
    case CE_CHNL_FAILED:
        // A missing channel gives -1, which wraps in size_t and merely takes 1 off the sum.
        seen += static_cast<size_t>(msg->find_int(AT_CHANNEL, -1));
        break;
    default:
        break;
    }
    return 0;
}

void FuzzDispatcher::drain(Network* stream, int limit)
{
    Msg m;
    bool more = false;
    for (int i = 0; i < limit; ++i) {
        // A record may already sit in the stream's buffer behind the last.
        if (!more && sockops::wait_ready(stream->getrfd(), POLLIN, 0) != 1)
            return;
        if (m.recv(stream) != 0)
            return;
        more = m.m_more == 1;
        if (typed_input)
            must_be_typed(&m, "the manager passed on an ill-typed message");
        // Never read: making and destroying it runs Msg's copying on the same input.
        Msg copy(&m);
        dispatch_msg(&m);
    }
}
