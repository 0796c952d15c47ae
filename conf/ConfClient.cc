/*
 * Runs an application's side of a conference through a control stream to the conference manager.
 * init connects and registers, start_dispatch handles what came with the reply, and from then on
 * ctl_dat_input_callback reads messages that dispatch_one turns into changes of users, channels
 * and session and into ctl_dispatch events. Data connections pass a one-byte greeting and answer
 * before their input reaches dat_dispatch. Slow registry, name and connection work goes to a
 * RegWorker on copies; its done parts come back through worker_input on the loop. periodic has to
 * be called regularly for the time limits to take effect.
 */
#include "conf/ConfClient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "conf/ConfChnl.h"
#include "conf/ConfUser.h"
#include "conf/Hlist.h"
#include "conf/MgrPath.h"
#include "conf/Msg.h"
#include "conf/NameLookup.h"
#include "conf/NetData.h"
#include "conf/Prog.h"
#include "conf/RegWorker.h"
#include "conf/Registry.h"
#include "conf/SessionId.h"
#include "conf/Spawn.h"
#include "net/Dump.h"
#include "net/IPaddr.h"
#include "net/Multicast.h"
#include "net/NetList.h"
#include "net/SockOps.h"
#include "net/Stream.h"
#include "net/Tcp.h"
#include "net/UniStr.h"
#include "util/Gnmatch.h"
#include "util/Resource.h"

namespace {

// One byte of a connection's greeting or its answer, without waiting.
ssize_t read_byte(Network* net, char* b)
{
    ssize_t r;
    do
        r = ::recv(net->getrfd(), b, 1, MSG_DONTWAIT);
    while (r < 0 && errno == EINTR);
    return r;
}

// A value of the wrong type under an id the family's vocabulary fixes
// would be read as something it is not: such a message is not handled at
// all. True, with one line on standard error, for a message to drop.
bool ill_typed(const Msg* msg, const char* what)
{
    int got = 0;
    unsigned short bad = av_check_types(msg->m_list, &got);
    if (!bad)
        return false;
    std::fprintf(stderr, "ConfClient: dropped %s %d: attribute %u has type %d, not %d\n", what,
                 msg->find_int(AT_MSGTYPE, 0), bad, got, av_catalogue_type(bad));
    return true;
}

// Unwatching a stream a little before the transport's own reaping would
// close it keeps a closed descriptor from ever staying watched.
const int kReapMarginMs = 200;

// True for an accepted stream that no user owns and whose time is nearly up: with a limit of 5000
// ms it counts as expired from 4800 ms after s_accepted on.
bool expired(Stream* s, long long now, int limit)
{
    return s->s_accepted && !s->client && now - s->s_accepted >= limit - kReapMarginMs;
}

}  // namespace

ConfClient::ConfClient(Prog* prog) : ConfAppl(prog)
{
    started(getpid());
}

ConfClient::~ConfClient()
{
    // The streams outlive this part; they must not call back into it.
    for (DListNode* c = chnlist.head; c; c = c->next)
        for (DListNode* p = static_cast<ConfChnl*>(c)->c_netlist->head; p; p = p->next)
            if (Stream* s = dynamic_cast<Stream*>(p))
                s->forget_watch();
    // Its work holds copies only, but its done parts name this client.
    delete c_worker;
    c_worker = nullptr;
    for (const Answer& a : c_answers)
        delete a.msg;
    c_answers.clear();
    delete c_me;
    c_me = nullptr;
    delete c_ctl;
    c_ctl = nullptr;
}

ConfUser* ConfClient::get_me()
{
    return c_me;
}

// Each attempt uses a fresh stream from setup_comm. confmgr_connect gives 0 for a connection and a
// negative value when trying again is useless; anything else leads to another attempt after
// c_retry_s seconds. On success c_ctl is connected and watched; on failure it is null and c_error
// holds a reason.
int ConfClient::start_confmgr(bool may_start)
{
    char path[128];
    c_error.clear();
    // The manager that started us is there already, or gone for good.
    int attempts = may_start ? c_attempts : std::min(c_attempts, 2);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        delete c_ctl;
        c_ctl = setup_comm(path, sizeof path);
        if (!c_ctl) {
            c_error = "LUMENO_UID must be a number";
            return -1;
        }
        // Somebody else's file under the manager's name, or a manager of
        // another user behind ours, is never used, and a manager started
        // now could not replace it either.
        int r = confmgr_connect(c_ctl, path, sizeof path, &c_error);
        if (r < 0)
            break;
        if (r == 0) {
            monitor_ctl_dat_input(c_ctl, c_ctl->getrfd());
            return 0;
        }
        // The manager is launched once, after the first failed attempt; the remaining attempts
        // give it time to come up. Without may_start there are at most two attempts and nothing is
        // launched.
        if (attempt == 0 && may_start) {
            char name[] = "lumeno";
            char opt[] = "-d";
            char* argv[] = {name, opt, nullptr};
            spawn::detached(argv, nullptr);
        }
        if (attempt + 1 < attempts)
            sleep(static_cast<unsigned>(c_retry_s));
    }
    if (c_error.empty())
        c_error = std::string("no conference manager answers at ") + path;
    delete c_ctl;
    c_ctl = nullptr;
    return -1;
}

// With attach zero the program registers itself, starting registry and manager where needed;
// otherwise it joins the manager that started it and names itself by its process id. c_me is set
// near the end, so a failed init leaves it as it was.
int ConfClient::init(char attach)
{
    if (!attach)
        registry_start();
    if (start_confmgr(!attach) != 0)
        return -1;
    Msg m(attach ? M_ATTACH : M_REGISTER);
    if (attach)
        m.add(AT_PID, AT_INTEGER, static_cast<int>(getpid()), 0);
    else
        makemsg(&m);
    m.add(AT_LEVEL, AT_INTEGER, 2, 0);
    Msg reply;
    if (m.send(c_ctl) != 0 || reply.recv(c_ctl) != 0) {
        c_error = "the conference manager did not answer the registration";
        return -1;
    }
    if (ill_typed(&reply, "reply")) {
        c_error = "the manager's reply is not well formed";
        return -1;
    }
    Attribute* d = reply.find_list(AT_USER);
    // Without the participant there is no login to work with.
    if (!d || !av_find_string(d, AT_LOGIN) || !av_find_string(d, AT_HOST)) {
        c_error = "the manager's reply does not describe this participant";
        std::fprintf(stderr, "ConfClient: %s\n", c_error.c_str());
        return -1;
    }
    // More input was already read behind the reply, and the descriptor need not become readable
    // for it again. Bit 0 of c_flag remembers this for start_dispatch.
    if (reply.m_more == 1)
        c_flag |= 1;
    c_me = new ConfUser(this, &reply, 1);
    c_me->u_status = U_INIT;
    c_me->init(iflist);
    return 0;
}

// To be called after init, once the caller is ready for events. The bit is cleared first so that a
// second call does nothing.
void ConfClient::start_dispatch()
{
    if (!(c_flag & 1))
        return;
    c_flag &= ~1;
    if (c_ctl)
        ctl_dat_input_callback(c_ctl, c_ctl->getrfd());
}

// Looks at channels whose first network is a stream that is not connected, that is, a listening
// service end. Expired connections lose their watch and their place in c_greeting here; closing
// them is left to reap_unbound.
void ConfClient::unwatch_expired()
{
    long long now = sockops::now_ms();
    for (DListNode* c = chnlist.head; c; c = c->next) {
        NetList* l = static_cast<ConfChnl*>(c)->c_netlist;
        Stream* svc = dynamic_cast<Stream*>(l->head);
        if (!svc || svc->is_connected())
            continue;
        svc->s_unbound_ms = c_unbound_ms;
        for (DListNode* p = l->head; p; p = p->next) {
            Stream* s = dynamic_cast<Stream*>(p);
            if (s && s != svc && expired(s, now, c_unbound_ms)) {
                stop_monitor_input(s, s->getrfd());
                c_greeting.erase(std::remove(c_greeting.begin(), c_greeting.end(), s),
                                 c_greeting.end());
            }
        }
    }
}

// Takes over msg: take_answer sends it to the manager once the peer has answered on net, and
// give_up drops it with the connection when no answer comes within c_answer_ms.
void ConfClient::await_answer(ConfUser* user, Network* net, int chnl, Msg* msg)
{
    c_answers.push_back(Answer{user, net, chnl, msg, sockops::now_ms()});
}

// Expects the entry to be out of c_answers already, because the failure handler may change that
// list. The connection is unwatched and unlinked from its user before it is deleted, and
// CE_CHNL_FAILED goes out after that.
void ConfClient::give_up(const Answer& a)
{
    // The user or its connection may have gone meanwhile.
    if (usrlist.is_member(a.user) && a.user->find_net(a.net)) {
        stop_network_input(a.net);
        a.user->del_net(a.net);
        delete a.net;
        Msg m;
        m.add(AT_CHANNEL, AT_INTEGER, a.chnl, 0);
        ctl_dispatch(CE_CHNL_FAILED, a.user, &m);
    }
    delete a.msg;
}

// True means that the input belonged to a pending answer and is dealt with, also when the byte has
// not come yet. False passes the input on as channel data.
bool ConfClient::take_answer(Network* net)
{
    auto it = std::find_if(c_answers.begin(), c_answers.end(),
                           [net](const Answer& a) { return a.net == net; });
    if (it == c_answers.end())
        return false;
    char b;
    ssize_t r = read_byte(net, &b);
    if (r < 0 && errno == EAGAIN)
        return true;
    // Copied and erased first, since give_up runs a handler that may add or remove answers and
    // leave the iterator dangling.
    Answer a = *it;
    c_answers.erase(it);
    if (r != 1) {
        give_up(a);
        return true;
    }
    if (usrlist.is_member(a.user) && a.user->find_net(a.net))
        send_ctl(a.msg);
    delete a.msg;
    return true;
}

void ConfClient::expire_answers()
{
    long long now = sockops::now_ms();
    for (size_t i = 0; i < c_answers.size();) {
        if (now - c_answers[i].since < c_answer_ms) {
            ++i;
            continue;
        }
        Answer a = c_answers[i];
        c_answers.erase(c_answers.begin() + static_cast<long>(i));
        std::fprintf(stderr, "ConfClient::connect: no answer on channel %d in %d ms\n", a.chnl,
                     c_answer_ms);
        give_up(a);
        return;  // the failure handler may have changed every list
    }
}

// The order matters: expired streams are unwatched before reap_unbound closes them, so that the
// loop does not keep a closed descriptor. The result counts the streams reaped, plus one when
// drop_stalled gave one up.
int ConfClient::periodic()
{
    unwatch_expired();
    expire_answers();
    watch_registry(false);
    int closed = 0;
    for (DListNode* c = chnlist.head; c; c = c->next) {
        Stream* svc = dynamic_cast<Stream*>(static_cast<ConfChnl*>(c)->c_netlist->head);
        if (svc && !svc->is_connected())
            closed += svc->reap_unbound();
        // For a binding that watches no socket for writing.
        for (DListNode* p = static_cast<ConfChnl*>(c)->c_netlist->head; p; p = p->next) {
            Stream* s = dynamic_cast<Stream*>(p);
            if (s && s->pending())
                s->flush();
        }
    }
    return closed + drop_stalled();
}

// Streams without a client are left to the unbound limits. The first stalled one is reported and
// handed to NetData::lose, which ends the walk at once, because p and c may no longer be valid
// after it.
int ConfClient::drop_stalled()
{
    // A peer that stops inside a record and then stays silent sends
    // nothing that would let the reader notice: its stream is given up
    // here. One a call, since the loss handler may change every list.
    long long now = sockops::now_ms();
    for (DListNode* c = chnlist.head; c; c = c->next)
        for (DListNode* p = static_cast<ConfChnl*>(c)->c_netlist->head; p; p = p->next) {
            Stream* s = dynamic_cast<Stream*>(p);
            if (!s || !s->client)
                continue;
            bool in = s->stalled(now);
            if (in || s->out_stalled(now)) {
                char key[256];
                if (in)
                    std::fprintf(stderr, "Stream::recv: no input for %d ms inside a record\n",
                                 s->s_timeout_ms);
                else
                    std::fprintf(stderr,
                                 "ConfClient: %s takes nothing sent on channel %d: given up\n",
                                 s->client->key(key, sizeof key), static_cast<ConfChnl*>(c)->c_id);
                NetData d(this, s, s->getrfd());
                d.lose(s);
                return 1;
            }
        }
    return 0;
}

void ConfClient::output_ready(Stream* s)
{
    long long now = sockops::now_ms();
    // drop_stalled does its own search, so the stream it gives up may be another than s; s must
    // not be used after it.
    if (s->flush() < 0 || s->out_stalled(now))
        drop_stalled();
}

// Takes a new connection on a channel's service end. The stream joins c_greeting before it is
// watched, so that its first input goes to handshake and not to dat_dispatch.
int ConfClient::usr_svc_input_callback(Network* net, int)
{
    unwatch_expired();
    Stream* svc = dynamic_cast<Stream*>(net);
    if (svc)
        svc->s_unbound_ms = c_unbound_ms;
    Network* s = net->getrqt();
    if (!s || !s->is_connected())
        return 0;
    // No channel data goes to it until the manager binds it to a user; its
    // greeting is read when it arrives, never waited for.
    s->n_flags &= ~1;
    c_greeting.push_back(s);
    monitor_usr_dat_input(s, s->getrfd());
    if (svc)
        limit_unbound(svc);
    return 0;
}

void ConfClient::limit_unbound(Stream* svc)
{
    // Each connection nobody has claimed holds a descriptor until it is
    // reaped: a peer opening them by the hundred could use them all up.
    // Beyond c_max_unbound the oldest goes.
    for (;;) {
        // Counts again from the head after each deletion, so no pointer is kept across it. With
        // c_max_unbound at 16 and 18 unclaimed streams two are deleted, those with the smallest
        // s_accepted; on a tie the one nearer the head goes first.
        int n = 0;
        Stream* oldest = nullptr;
        for (DListNode* p = svc->list ? svc->list->head : nullptr; p; p = p->next) {
            Stream* s = dynamic_cast<Stream*>(p);
            if (!s || s == svc || !s->s_accepted || s->client)
                continue;
            ++n;
            if (!oldest || s->s_accepted < oldest->s_accepted)
                oldest = s;
        }
        if (n <= c_max_unbound || !oldest)
            return;
        stop_monitor_input(oldest, oldest->getrfd());
        c_greeting.erase(std::remove(c_greeting.begin(), c_greeting.end(), oldest),
                         c_greeting.end());
        delete oldest;
    }
}

// The greeting byte is sent back unchanged as the answer. True means net still exists: it waits
// for its byte or has been answered. False means it was deleted, because the peer closed, reading
// failed or the answer could not be sent.
bool ConfClient::handshake(Network* net)
{
    char b;
    ssize_t r = read_byte(net, &b);
    if (r < 0 && errno == EAGAIN)
        return true;
    c_greeting.erase(std::remove(c_greeting.begin(), c_greeting.end(), net), c_greeting.end());
    stop_monitor_input(net, net->getrfd());
    if (r == 1 && ::send(net->getsfd(), &b, 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1)
        return true;  // watched again once bound to its user
    delete net;
    return false;
}

int ConfClient::usr_dat_input_callback(Network* net, int fd)
{
    // Input is sorted by the state of the connection: a greeting from a peer that connected here,
    // an answer on a connection made from here, and otherwise data for the channel. The first two
    // must be tried first, or their bytes would be taken for data.
    if (std::find(c_greeting.begin(), c_greeting.end(), net) != c_greeting.end()) {
        handshake(net);
        return 0;
    }
    if (take_answer(net))
        return 0;
    NetList* l = static_cast<NetList*>(net->list);
    int id = l && l->chnl ? l->chnl->c_id : -1;
    NetData d(this, net, fd);
    return dat_dispatch(id, &d);
}

// Holds nest. While c_held is above zero, control messages stay unread, so that a decision still
// being made is carried out before the messages behind it. Each hold needs its release.
void ConfClient::hold_dispatch()
{
    if (c_held++ == 0 && c_ctl)
        stop_monitor_input(c_ctl, c_ctl->getrfd());
}

void ConfClient::release_dispatch()
{
    if (--c_held > 0 || !c_ctl)
        return;
    monitor_ctl_dat_input(c_ctl, c_ctl->getrfd());
    // Messages already buffered cause no new input event, so a reading loop that was cut short by
    // the hold is resumed by hand.
    if (c_held_more) {
        c_held_more = false;
        ctl_dat_input_callback(c_ctl, c_ctl->getrfd());
    }
}

int ConfClient::ctl_dat_input_callback(Network*, int)
{
    int r = 0;
    for (;;) {
        if (!c_ctl)
            return -1;
        if (c_held) {
            // Read on once the decision is out: buffered, or in the socket.
            c_held_more = true;
            return r;
        }
        Msg m;
        if (m.recv(c_ctl) != 0) {
            // c_ctl is null before CE_LOST goes out, so whatever the handler sends through
            // send_ctl fails with -1 and does not reach a dead stream.
            stop_monitor_input(c_ctl, c_ctl->getrfd());
            delete c_ctl;
            c_ctl = nullptr;
            return ctl_dispatch(CE_LOST, nullptr, nullptr);
        }
        r = dispatch_msg(&m);
        if (m.m_more != 1)
            return r;
    }
}

int ConfClient::send_ctl(Msg* msg)
{
    return c_ctl ? msg->send(c_ctl) : -1;
}

int ConfClient::ctl_dispatch(ConfEvent, ConfUser*, Msg*)
{
    return -1;
}

int ConfClient::dat_dispatch(int, NetData*)
{
    return -1;
}

// Without AT_USERID the message is about this participant: the result is c_me, with named false.
// With an id nobody has, the result is null and named true. Callers that accept a user found or an
// unnamed message thereby drop messages about strangers.
ConfUser* ConfClient::user_of(Msg* msg, bool* named)
{
    const char* key = msg->find_string(AT_USERID);
    *named = key != nullptr;
    if (!key)
        return c_me;
    ConfUser* u = usrlist.find(key);
    // Messages between the user's own programs come from the own key,
    // which is none of the others'.
    char mine[512];
    if (!u && c_me && std::strcmp(c_me->key(mine, sizeof mine), key) == 0)
        u = c_me;
    return u;
}

void ConfClient::answer_chnl(int type, const char* touser, int chnl)
{
    Msg a(type);
    a.add(AT_TOUSER, AT_STRING, touser ? touser : "", AT_APPNAME, AT_STRING, prog_name(),
          AT_CHANNEL, AT_INTEGER, chnl, 0);
    send_ctl(&a);
}

int ConfClient::dispatch_msg(Msg* msg)
{
    // SIGPOLL stays blocked while handlers change the lists, and the old mask is put back, so a
    // nested call does not unblock it early. An ill-typed message is dropped but still gives 0,
    // and the reading loop goes on.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGPOLL);
    sigprocmask(SIG_BLOCK, &block, &old);
    if (!ill_typed(msg, "message"))
        dispatch_one(msg);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return 0;
}

void ConfClient::dispatch_one(Msg* msg)
{
    int type = msg->find_int(AT_MSGTYPE, 0);
    bool named = false;
    ConfUser* user = nullptr;
    switch (type) {
    case M_DATA:
        if ((user = user_of(msg, &named)) || !named)
            ctl_dispatch(CE_DATA, user, msg);
        return;
    case M_ADDUSER: {
        if (c_me)
            c_me->u_type = msg->find_int(AT_UTYPE, 1);
        // Done before the new user is appended, so that it touches the users already there and not
        // the newcomer.
        for (DListNode* p = usrlist.head; p; p = p->next)
            static_cast<ConfUser*>(p)->u_type = U_MEMBER;
        ConfUser* u = new ConfUser(this, msg, 1);
        usrlist.append(u);
        u->u_level = msg->find_int(AT_LEVEL, 1);
        ctl_dispatch(CE_USER_ADDED, u, msg);
        return;
    }
    case M_DELUSER:
        if (msg->find_string(AT_USERID)) {
            if ((user = user_of(msg, &named)))
                remove(user, 1);
            return;
        }
        // Without an id the whole conference is over. Session and channels go first, then each
        // user with its own event, and CE_ENDED comes when the user list is empty and c_me is back
        // in its initial state.
        delete session;
        session = nullptr;
        del_channel();
        while (usrlist.head) {
            ConfUser* u = static_cast<ConfUser*>(usrlist.head);
            ctl_dispatch(CE_USER_DELETED, u, nullptr);
            // The handler may have removed it itself.
            if (usrlist.is_member(u))
                del_user(u);
        }
        if (c_me) {
            c_me->u_status = U_INIT;
            c_me->u_type = U_UNDEFINE;
            c_me->u_flags &= ~IS_PRESENTER;
        }
        ctl_dispatch(CE_ENDED, nullptr, msg);
        return;
    case M_CHGUSER:
        if ((user = user_of(msg, &named)) || !named) {
            if (user)
                user->set_name(msg->find_string(AT_NAME));
            ctl_dispatch(CE_USER_CHANGED, user, msg);
        }
        return;
    case M_DISPLAY:
        if ((user = user_of(msg, &named)) || !named)
            ctl_dispatch(CE_MESSAGE, user, msg);
        return;
    case M_CHNL_CONNECTED: {
        const char* from = msg->find_string(AT_USERID);
        int chnl = msg->find_int(AT_CHANNEL, -1);
        user = from ? usrlist.find(from) : nullptr;
        if (!user) {
            answer_chnl(M_CHNL_FAILED, from, chnl);
            return;
        }
        const char* addr = msg->find_string(AT_ADDR);
        ConfChnl* ch = chnlist.find(chnl);
        if (addr && ch) {
            // The address finds the connection that usr_svc_input_callback accepted with sending
            // switched off. Once it is bound to the user, bit 0 of n_flags is set and
            // ConfChnl::send includes it.
            Network* n = ch->find_net(addr);
            // Only a connection this side accepted and nobody claimed yet.
            if (!n || n == ch->c_netlist->head || (n->client && n->client != user)) {
                answer_chnl(M_CHNL_FAILED, from, chnl);
                return;
            }
            if (!n->client) {
                user->add_net(n);
                if (std::find(c_greeting.begin(), c_greeting.end(), n) == c_greeting.end())
                    monitor_usr_dat_input(n, n->getrfd());
            }
            n->n_flags |= 1;
        }
        if (msg->find_int(AT_ACKREQ, 0))
            answer_chnl(M_CHNL_CONNECTED, from, chnl);
        ctl_dispatch(CE_CHNL_CONNECTED, user, msg);
        return;
    }
    case M_CHNL_FAILED:
        if ((user = user_of(msg, &named)) || !named)
            ctl_dispatch(CE_CHNL_FAILED, user, msg);
        return;
    case M_SET_TTL:
        // The new ttl is kept as well as set on open multicast channels, because get_maddr puts it
        // into the addresses it makes later.
        ttl = msg->find_int(AT_TTL, 1);
        for (DListNode* c = chnlist.head; c; c = c->next) {
            Multicast* m = dynamic_cast<Multicast*>(static_cast<ConfChnl*>(c)->c_netlist->head);
            if (m)
                m->set_ttl(ttl);
        }
        return;
    case M_STARTED:
        if (c_me) {
            c_me->u_status = U_CONFER;
            c_me->u_type = msg->find_int(AT_UTYPE, 1);
            if (msg->find_int(AT_PRESENTER, 0) & 0xff)
                c_me->u_flags |= IS_PRESENTER;
            else
                c_me->u_flags &= ~IS_PRESENTER;
        }
        ttl = msg->find_int(AT_TTL, -1);
        mode = msg->find_int(AT_MODE, 0);
        delete session;
        session = new SessionId(msg);
        ctl_dispatch(CE_STARTED, nullptr, msg);
        return;
    default:
        std::fputs("ConfClient: Message is Not Implemented:\n", stderr);
        return;
    }
}

int ConfClient::set_ready(Attribute* caps)
{
    Msg m(M_SET_CAPS);
    m.add(AT_CAPS, AT_LIST, av_cp(caps), 0);
    int r = send_ctl(&m);
    if (r != 0)
        std::fprintf(stderr, "Fatal Error: Can't register %s capability to lumeno.\n", prog_name());
    return r;
}

int ConfClient::display(const char* text, ConfUser* user)
{
    Msg m(M_DISPLAY);
    if (user)
        user->dstmsg(&m);
    m.add(AT_FROMAPP, AT_STRING, prog_name(), 0);
    if (text)
        m.add(AT_TEXT, AT_STRING, text, 0);
    return send_ctl(&m);
}

int ConfClient::show()
{
    Msg m(M_SHOW);
    return send_ctl(&m);
}

int ConfClient::hide()
{
    Msg m(M_HIDE);
    return send_ctl(&m);
}

int ConfClient::status()
{
    Msg m(M_STATUS);
    return send_ctl(&m);
}

int ConfClient::property()
{
    Msg m(M_PROPERTY);
    return send_ctl(&m);
}

int ConfClient::leave(int how)
{
    if (c_me) {
        c_me->u_status = U_INIT;
        c_me->u_type = U_UNDEFINE;
        c_me->u_flags &= ~IS_PRESENTER;
    }
    static const int types[] = {M_LEAVE0, M_LEAVE1, M_LEAVE2};
    if (how < 0 || how > 2)
        return -1;
    Msg m(types[how]);
    return send_ctl(&m);
}

// Turns a user out by this side's decision: the manager is told, and no CE_USER_DELETED is raised
// here. The key is written before del_user, since the user is gone afterwards.
int ConfClient::reject(ConfUser* user, char leave_if_last)
{
    if (!user || !usrlist.is_member(user))
        return 0;
    Msg m(M_REJECT);
    char k[512];
    user->key(k, sizeof k);
    m.add(AT_TOUSER, AT_STRING, k, 0);
    send_ctl(&m);
    del_user(user);
    if (leave_if_last && !usrlist.head)
        leave(0);
    return 0;
}

// Unlike reject, this raises CE_USER_DELETED, while the user still exists, and sends the manager
// nothing about that user. With leave_if_last the conference is left once usrlist is empty.
int ConfClient::remove(ConfUser* user, char leave_if_last)
{
    if (!user || !usrlist.is_member(user))
        return 0;
    ctl_dispatch(CE_USER_DELETED, user, nullptr);
    // The handler may have rejected it already.
    if (usrlist.is_member(user))
        del_user(user);
    if (leave_if_last && !usrlist.head)
        leave(0);
    return 0;
}

Attribute* ConfClient::get_cap(Msg* msg)
{
    return msg ? msg->find_list(AT_CAPS) : nullptr;
}

int ConfClient::peek(int chnl, ConfUser** who)
{
    *who = nullptr;
    ConfChnl* ch = chnlist.find(chnl);
    if (!ch)
        return -1;
    for (DListNode* p = ch->c_netlist->head; p; p = p->next) {
        Network* n = static_cast<Network*>(p);
        if (!n->is_connected() || !n->close_fd())
            continue;
        NetData d(this, n, n->getrfd());
        int r = d.peek(who);
        if (r > 0)
            return r;
    }
    return 0;
}

// Participants with the same session ids arrive at the same group and port, since these come from
// the ids and the channel number alone. The text is group/port/ttl; without a session there is
// none and the result is -1.
int ConfClient::get_maddr(int chnl, char* buf, size_t len)
{
    if (!session)
        return -1;
    uint32_t id1 = static_cast<uint32_t>(session->s_id1);
    uint32_t id2 = static_cast<uint32_t>(session->s_id2);
    // The low 28 bits of s_id1 are kept and the top four become 1110, the IPv4 multicast range:
    // 0x1A010203 gives 0xEA010203.
    uint32_t group = (id1 & 0x0FFFFFFFu) | 0xE0000000u;
    uint32_t port;
    // With s_id2 5000 and channel 9 the port is 5000 + 9 % 7 = 5002. Outside that range, s_id2
    // 20000 and channel 3 give 160003, cut to 16 bits 28931, and plus 8765 port 37696; this branch
    // stays between 8765 and 61764.
    if (id2 > 1024 && id2 < 9000)
        port = id2 + static_cast<uint32_t>(chnl % 7);
    else
        port = ((id2 * 8 + (static_cast<uint32_t>(chnl) & 7)) & 0xFFFF) % 53000 + 8765;
    port &= 0xFFFF;
    in_addr a;
    a.s_addr = htonl(group);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, text, sizeof text);
    std::snprintf(buf, len, "%s/%u/%u", text, port, static_cast<unsigned>(ttl));
    return 0;
}

// Made on first use and tried once. The worker is kept if its descriptor exists and the loop
// agrees to watch it, since the done parts are run through that watch; otherwise the result stays
// null and the callers do the work in place or not at all.
RegWorker* ConfClient::worker()
{
    if (!c_worker_tried) {
        c_worker_tried = true;
        RegWorker* w = new RegWorker;
        if (w->fd() >= 0 && monitor_worker_input(w->fd()))
            c_worker = w;
        else
            delete w;
    }
    return c_worker;
}

bool ConfClient::monitor_worker_input(int)
{
    return false;
}

void ConfClient::worker_input()
{
    if (c_worker)
        c_worker->deliver();
}

void ConfClient::connect_done(ConfUser*, int, int) {}

void ConfClient::registry_state(int, int) {}

void ConfClient::registry_unreachable()
{
    watch_registry(true);
}

// Checks that the registry is there and still has each entry of published. With now false it waits
// until c_watch_ms have passed since the last check; with now true it runs at once, or right after
// a check already under way, whose copies may be out of date.
void ConfClient::watch_registry(bool now)
{
    if (published.empty() || (!now && sockops::now_ms() < c_next_watch))
        return;
    if (c_watch_busy) {
        c_watch_again = c_watch_again || now;
        return;
    }
    RegWorker* w = worker();
    if (!w)
        return;
    struct Check {
        ~Check()
        {
            for (const Published& p : entries) {
                av_destroy(p.key);
                av_destroy(p.value);
            }
        }
        unsigned long addr = 0;
        int pid = 0;
        std::vector<Published> entries;
        RegReach reach = REG_UP;
        int given_back = 0;
    };
    auto job = std::make_shared<Check>();
    job->addr = local_addr;
    job->pid = static_cast<int>(getpid());
    for (const Published& p : published)
        job->entries.push_back(Published{p.chnl, av_cp(p.key), av_cp(p.value), p.serial});
    c_watch_busy = true;
    c_next_watch = sockops::now_ms() + c_watch_ms;
    w->post(
        [job] {
            job->reach = registry_reach(&job->addr, 1000);
            if (job->reach == REG_MISSING && registry_start() == 0)
                job->reach = REG_UP;
            if (job->reach != REG_UP)
                return;
            // A registry restarted empty answers like the old one: only
            // the entries tell.
            for (const Published& p : job->entries)
                if (!registry_exist_within(&job->addr, p.key, 1000) &&
                    registry_setp(&job->addr, job->pid, p.key, p.value))
                    ++job->given_back;
        },
        [this, job, w] {
            c_watch_busy = false;
            // A channel closed while the check ran may have been given
            // back: take it away again.
            for (Published& p : job->entries) {
                bool kept = false;
                for (const Published& q : published)
                    kept = kept || q.chnl == p.chnl;
                if (kept || job->reach != REG_UP)
                    continue;
                // The key moves out of the job to the ordered unset, and p.key is cleared so that
                // ~Check does not free it a second time.
                std::shared_ptr<Attribute> key(p.key, av_destroy);
                p.key = nullptr;
                unsigned long addr = job->addr;
                int ms = c_change_ms;
                w->post_ordered([key, addr, ms] { registry_unset_within(&addr, key.get(), ms); },
                                nullptr);
            }
            // Reported when the state changed or entries were put back, so a check that finds all
            // as before stays silent.
            if (job->reach != c_registry_reach || job->given_back) {
                c_registry_reach = job->reach;
                registry_state(job->reach, job->given_back);
            }
            if (c_watch_again) {
                c_watch_again = false;
                watch_registry(true);
            }
        });
}

bool ConfClient::publish_later(int chnl, long long serial, const Attribute* key,
                               const Attribute* value)
{
    RegWorker* w = worker();
    if (!w)
        return false;
    struct Change {
        ~Change()
        {
            av_destroy(key);
            av_destroy(value);
        }
        unsigned long addr = 0;
        int pid = 0;
        Attribute* key = nullptr;
        Attribute* value = nullptr;
        bool ok = false;
        RegReach reach = REG_UP;
    };
    // The job has its own copies of key, value and address, so the caller may free its lists as
    // soon as this returns.
    auto job = std::make_shared<Change>();
    job->addr = local_addr;
    job->pid = static_cast<int>(getpid());
    job->key = av_cp(key);
    job->value = value ? av_cp(value) : nullptr;
    int ms = c_change_ms;
    // post_ordered keeps set and unset in the order of the calls: closing a channel and opening it
    // again quickly must not end with the unset last.
    w->post_ordered(
        [job, ms] {
            if (!job->value) {
                registry_unset_within(&job->addr, job->key, ms);
                return;
            }
            job->ok = registry_setp_within(&job->addr, job->pid, job->key, job->value, ms);
            // A failure alone does not tell a refusal from a registry that is away; this second
            // question does.
            if (!job->ok)
                job->reach = registry_reach(&job->addr, 500);
        },
        [this, job, chnl, serial] {
            // A channel closed meanwhile, or opened again, is not this
            // entry's any more.
            if (!job->value || job->ok || !find_published(chnl, serial))
                return;
            // A registry that is not there is started and given the
            // entry by the watch; one that refused has answered.
            if (job->reach != REG_UP) {
                registry_unreachable();
                return;
            }
            // The entry goes first, so that the watch does not offer a refused entry again; then
            // publish_refused closes the channel.
            drop_published(chnl);
            publish_refused(chnl);
        });
    return true;
}

void ConfClient::publish_refused(int chnl)
{
    del_channel(chnl);
}

// Finds, judges and connects the user's endpoint without blocking the loop. False means that
// nothing was started. After true the result comes through connect_done, unless the user has left
// by then, when the job is dropped silently.
bool ConfClient::start_lookup(ConfUser* user, int chnl)
{
    RegWorker* w = worker();
    if (!w || !user)
        return false;
    struct Lookup {
        ~Lookup()
        {
            if (fd >= 0)
                close(fd);
        }
        EndpointQuery q;
        ConfProto kind = CP_NONE;
        std::string addr;
        std::string name;
        bool named = false;
        // The stream connected off the loop, until connect_to takes it.
        int fd = -1;
    };
    auto job = std::make_shared<Lookup>();
    if (!endpoint_query(user, chnl, &job->q))
        return false;
    char k[512];
    std::string who = user->key(k, sizeof k);
    bool opens = user->opens_stream();
    // The site's domain limits judge where the data really goes: the
    // name of the address found is asked here too.
    bool judge = c_limit_app && resrc;
    int ms = c_name_ms;
    int dial_ms = c_connect_ms;
    // The user may have left meanwhile, and another come in its place.
    auto still_here = [this, user, who] {
        // is_member comes first, so that a pointer to a deleted user is not followed. The key is
        // compared too, since a new ConfUser may lie at the address of the old one.
        char now[512];
        return usrlist.is_member(user) && who == user->key(now, sizeof now);
    };
    auto finish = [this, job, user, chnl, opens, judge] {
        int r = user->connect_to(chnl, job->kind, job->addr.c_str(), opens, judge, job->fd);
        // connect_to has been given the descriptor; it is cleared here so that ~Lookup does not
        // close it. If the user has left, finish does not run and ~Lookup closes a stream already
        // dialled.
        job->fd = -1;
        connect_done(user, chnl, r);
    };
    w->post(
        [job, judge, ms] {
            job->kind = find_endpoint(job->q, &job->addr);
            if (job->kind == CP_NONE)
                return;
            // The host is what stands before the first slash; the rest, such as /5000, is put back
            // behind the resolved address.
            size_t slash = job->addr.find('/');
            std::string host(job->addr, 0, slash);
            job->name = host;
            // named tells if there is a name to judge: the host text itself when it is not a
            // dotted address, or the name found for the address. Without one the domain limit is
            // not applied.
            if (judge)
                job->named =
                    !is_dotted_address(host.c_str()) || address_name(host.c_str(), ms, &job->name);
            if (job->kind != CP_TCP && job->kind != CP_UDP && job->kind != CP_MULTICAST)
                return;
            // The loop is handed an address: a name would be looked up
            // there, for as long as the resolver takes.
            std::string dotted;
            NameAnswer a = address_of_name(host.c_str(), ms, &dotted);
            if (a == NAME_FOUND) {
                job->addr = dotted + (slash == std::string::npos ? "" : job->addr.substr(slash));
            } else {
                if (a == NAME_LATE)
                    std::fprintf(stderr, "ConfClient::connect: no address for %s within %d ms\n",
                                 host.c_str(), ms);
                job->kind = CP_NONE;
            }
        },
        [this, job, judge, opens, dial_ms, still_here, finish] {
            if (!still_here())
                return;
            // Judged on the loop because domain_limit reads resrc. A refusal sets CP_NONE and
            // still goes through finish, so that connect_done is called for it too.
            if (judge && c_limit_app && job->named && domain_limit(c_limit_app, job->name) != 0) {
                job->kind = CP_NONE;
            } else if (job->kind == CP_TCP && opens && get_me()) {
                // The connection is made off the loop too: a host that
                // drops the request would hold every window for the
                // system's whole round of retries.
                worker()->post(
                    [job, dial_ms] {
                        IPaddr to(job->addr.c_str());
                        job->fd = Tcp::dial(&to, dial_ms);
                        if (job->fd < 0)
                            job->kind = CP_NONE;
                    },
                    [still_here, finish] {
                        if (still_here())
                            finish();
                    });
                return;
            }
            finish();
        });
    return true;
}

int ConfClient::proc_limit(const char* app)
{
    std::string name = std::string(app) + ".MaxProc";
    const char* v = resrc ? resrc->find(name.c_str(), nullptr) : nullptr;
    return v ? atoi(v) : -1;
}

// Gives 0 when there is room and otherwise the limit itself: with MaxProc 2, one entry found gives
// 0 and two give 2.
int ConfClient::limit_proc(const char* app, int chnl)
{
    int max = proc_limit(app);
    if (max < 0)
        return 0;
    Attribute* key =
        av_create(AT_CHANNEL, AT_INTEGER, chnl, AT_PROGNAME, AT_STRING, prog_name(), 0);
    int n = registry_find(key);
    av_destroy(key);
    return n < max ? 0 : max;
}

// Calls decide before returning when there is no worker or no limit, and otherwise later from the
// loop, with control messages held meanwhile. Callers have to cope with both.
void ConfClient::limit_proc_then(const char* app, int chnl, std::function<void(int)> decide)
{
    RegWorker* w = worker();
    int max = proc_limit(app);
    if (!w || max < 0) {
        decide(limit_proc(app, chnl));
        return;
    }
    struct Count {
        ~Count() { av_destroy(key); }
        Attribute* key = nullptr;
        int n = 0;
    };
    auto job = std::make_shared<Count>();
    job->key = av_create(AT_CHANNEL, AT_INTEGER, chnl, AT_PROGNAME, AT_STRING, prog_name(), 0);
    hold_dispatch();
    w->post([job] { job->n = registry_find(job->key); },
            [this, job, max, decide] {
                // decide runs before the release, which may dispatch the waiting messages at once.
                decide(job->n < max ? 0 : max);
                release_dispatch();
            });
}

// Also runs on the worker, so it uses no member of the client. A late answer and a missing name
// both give false and differ in the line printed.
bool ConfClient::address_name(const char* addr, int ms, std::string* name)
{
    switch (name_of_address(addr, ms, name)) {
    case NAME_FOUND:
        return true;
    case NAME_LATE:
        std::fprintf(stderr,
                     "ConfClient::limit_domain: no name for %s within %d ms; taken as an "
                     "address used directly\n",
                     addr, ms);
        return false;
    default:
        std::fprintf(stderr,
                     "ConfClient::limit_domain: %s has no name; taken as an address used "
                     "directly\n",
                     addr);
        return false;
    }
}

int ConfClient::limit_domain(const char* app, const char* host)
{
    // Kept even if there is nothing to check now: start_lookup judges the address it finds against
    // the same app. The pointer alone is stored, so the text must outlive the look-ups that use
    // it.
    c_limit_app = app;
    if (!resrc || !host)
        return 0;
    std::string name = host;
    // An address is judged by the name it stands for; one without a
    // name is direct IP addressing, which the sites allow.
    if (is_dotted_address(host) && !address_name(host, c_name_ms, &name))
        return 0;
    return domain_limit(app, name);
}

void ConfClient::limit_domain_then(const char* app, const char* host,
                                   std::function<void(int)> decide)
{
    c_limit_app = app;
    RegWorker* w = worker();
    if (!w || !resrc || !is_dotted_address(host)) {
        decide(limit_domain(app, host));
        return;
    }
    struct Name {
        std::string addr;
        std::string name;
        bool found = false;
    };
    auto job = std::make_shared<Name>();
    job->addr = host;
    int ms = c_name_ms;
    hold_dispatch();
    // app is captured as a pointer and has to last until decide has run.
    w->post([job, ms] { job->found = address_name(job->addr.c_str(), ms, &job->name); },
            [this, job, app, decide] {
                // The site file may have gone meanwhile.
                decide(job->found && resrc ? domain_limit(app, job->name) : 0);
                release_dispatch();
            });
}

// 1 means restricted, 0 allowed. DomainBases gives the rule, "none" restricting every domain and
// other values no domain, and a match in ExceptDomains turns it round: with "none" and the list
// "b.c", the host a.b.c has the domain b.c and gives 0. A name without a dot has no domain and is
// allowed.
int ConfClient::domain_limit(const char* app, const std::string& name)
{
    if (!resrc)
        return 0;
    size_t dot = name.find('.');
    if (dot == std::string::npos)
        return 0;
    std::string domain = name.substr(dot + 1);
    std::string base = std::string(app) + ".DomainBases";
    const char* bases = resrc->find(base.c_str(), "all");
    int restricted = strcasecmp(bases, "none") == 0 ? 1 : 0;
    std::string ex = std::string(app) + ".ExceptDomains";
    const char* except = resrc->find(ex.c_str(), nullptr);
    if (!except)
        return restricted;
    std::string items = except;
    size_t pos = 0;
    while (pos <= items.size()) {
        size_t comma = items.find(',', pos);
        std::string item =
            items.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        std::vector<char> buf(item.begin(), item.end());
        buf.push_back(0);
        const char* pat = skip_trunc_sp(buf.data());
        // An item with nothing in it ends the list, so what follows it is not compared.
        if (!*pat)
            break;
        if (util::gnmatch(domain.c_str(), pat, static_cast<int>(domain.size())))
            return !restricted;
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return restricted;
}

void ConfClient::debug(int indent)
{
    net_dump(indent, "ConfClient=%lx", net_id(this));
    net_dump(indent, "ConfClient::c_flag=%#x", static_cast<unsigned>(c_flag));
    net_dump(indent, "ConfClient::c_me=%lx", net_id(c_me));
    // There is no c_me until init has succeeded.
    if (c_me)
        c_me->debug(indent + 1);
    ConfAppl::debug(indent + 1);
}
