/*
 * Holds the state of a conference program: its users, channels, settings, and the endpoints it has
 * published in the registry. Data to send is routed by channel id to the matching channel.
 * set_registry publishes a network's address under a key of program, protocol version, channel and
 * login, and keeps a copy. On the other side, endpoint_query gathers what a lookup needs and
 * find_endpoint carries it out. Many methods here are plain defaults that do nothing or report
 * failure, and the remaining code copes with those answers.
 */
#include "conf/ConfAppl.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "conf/ConfChnl.h"
#include "conf/ConfUser.h"
#include "conf/Hlist.h"
#include "conf/MgrPath.h"
#include "conf/Msg.h"
#include "conf/Prog.h"
#include "conf/Registry.h"
#include "conf/SessionId.h"
#include "net/Datagram.h"
#include "net/Dump.h"
#include "net/IPaddr.h"
#include "net/Intface.h"
#include "net/Multicast.h"
#include "net/NetList.h"
#include "net/Nlist.h"
#include "net/SockOps.h"
#include "net/Stream.h"
#include "net/Tcp.h"
#include "net/Udp.h"
#include "net/UniStr.h"
#include "util/Resource.h"

// Shared by every instance and looked up by the first constructor; 0 means not found yet, so the
// next one tries again.
unsigned long ConfAppl::local_addr = 0;

ConfAppl::ConfAppl(Prog* prog) : Appl(prog, nullptr)
{
    if (!local_addr)
        host2addr(nullptr, &local_addr);
    foreachinterface(-1, add_interface, &iflist);
}

ConfAppl::~ConfAppl()
{
    // Users first: their chains name networks the channels still own.
    while (usrlist.head) {
        ConfUser* u = static_cast<ConfUser*>(usrlist.head);
        // Null in place of one network detaches the user from its networks before it is deleted.
        // The loop relies on deletion unlinking the user from usrlist.
        u->del_net(nullptr);
        delete u;
    }
    chnlist.empty_list();
    delete iflist;
    delete session;
    delete resrc;
    // Frees only the local copies. The registry is then told once, by process id, unless no local
    // address is known.
    while (!published.empty())
        drop_published(published.back().chnl);
    if (local_addr)
        registry_unsetp(&local_addr, getpid());
}

// No user by default; callers then build registry keys without a login.
ConfUser* ConfAppl::get_me()
{
    return nullptr;
}

void ConfAppl::monitor_ctl_svc_input(Network*, int) {}
void ConfAppl::monitor_ctl_dat_input(Network*, int) {}
void ConfAppl::monitor_usr_svc_input(Network*, int) {}
void ConfAppl::monitor_usr_dat_input(Network*, int) {}
void ConfAppl::stop_monitor_input(Network*, int) {}
void ConfAppl::dispatch_input(int) {}

int ConfAppl::ctl_svc_input_callback(Network*, int)
{
    return -1;
}

int ConfAppl::ctl_dat_input_callback(Network*, int)
{
    return -1;
}

int ConfAppl::usr_svc_input_callback(Network*, int)
{
    return -1;
}

int ConfAppl::usr_dat_input_callback(Network*, int)
{
    return -1;
}

Prog* ConfAppl::find_prog(const char*)
{
    return nullptr;
}

int ConfAppl::dispatch_msg(Msg*)
{
    return -1;
}

int ConfAppl::send_ctl(Msg*)
{
    return 0;
}

int ConfAppl::resource(const char* path)
{
    // The old settings go first, so after a failed load none remain and get_resource answers with
    // its defaults.
    delete resrc;
    resrc = new Resource;
    if (resrc->load(path) != 0) {
        delete resrc;
        resrc = nullptr;
        return -1;
    }
    return 0;
}

const char* ConfAppl::get_resource(const char* name, const char* dflt)
{
    return resrc ? resrc->find(name, dflt) : dflt;
}

// Fills path and returns a new socket object for the caller to own; null means that no path could
// be made.
UniStr* ConfAppl::setup_comm(char* path, size_t len)
{
    if (confmgr_path(path, len) != 0)
        return nullptr;
    return new UniStr;
}

// Any other kind, CP_NONE included, gives null. The caller owns the result.
Network* ConfAppl::make_net(ConfProto kind)
{
    switch (kind) {
    case CP_TCP:
        return new Tcp;
    case CP_UDP:
        return new Udp;
    case CP_MULTICAST:
        return new Multicast;
    case CP_UNISTR:
        return new UniStr;
    default:
        return nullptr;
    }
}

// The channel is looked up on each call, so an id whose channel has been deleted gives -1. The
// overloads below follow the same rule.
int ConfAppl::send_dat(int chnl, char* buf, int len)
{
    ConfChnl* ch = chnlist.find(chnl);
    return ch ? ch->send(buf, len) : -1;
}

int ConfAppl::send_dat(int chnl, char* buf, int len, char* alt, int alt_len, ConfChnl::Pick pick,
                       void* arg)
{
    ConfChnl* ch = chnlist.find(chnl);
    return ch ? ch->send(buf, len, alt, alt_len, pick, arg) : -1;
}

int ConfAppl::send_dat(int chnl, SendBatch* batch, ConfChnl::Pick pick, void* arg)
{
    ConfChnl* ch = chnlist.find(chnl);
    return ch ? ch->send(batch, pick, arg) : -1;
}

int ConfAppl::send_dat(int chnl, xdrproc_t proc, void* obj)
{
    ConfChnl* ch = chnlist.find(chnl);
    return ch ? ch->send(proc, obj) : -1;
}

int ConfAppl::send_dat(int chnl, xdrproc_t proc, void* obj, ConfChnl::Form form, void* arg)
{
    ConfChnl* ch = chnlist.find(chnl);
    return ch ? ch->send(proc, obj, form, arg) : -1;
}

int ConfAppl::send_dat(int chnl, Msg* msg)
{
    ConfChnl* ch = chnlist.find(chnl);
    return ch ? ch->send(msg) : -1;
}

void ConfAppl::stop_network_input(Network* net)
{
    // Watching stops only for a network that has a read descriptor and whose close_fd reports
    // true.
    if (net && net->getrfd() >= 0 && net->close_fd())
        stop_monitor_input(net, net->getrfd());
}

void ConfAppl::del_user(ConfUser* user)
{
    if (!user)
        return;
    while (user->u_net) {
        // The network is fetched before del_net, which takes its entry off the user's chain;
        // without that removal the loop would not end. The client pointer is cleared so that the
        // network no longer refers to the user while it is destroyed.
        Network* n = user->u_net->net;
        user->del_net(n);
        stop_network_input(n);
        n->client = nullptr;
        delete n;
    }
    delete user;
}

void ConfAppl::del_channel(ConfChnl* ch)
{
    if (!ch)
        return;
    // Each network is detached from its user before the channel goes, so that no user's chain is
    // left pointing at it.
    for (DListNode* p = ch->c_netlist->head; p; p = p->next) {
        Network* n = static_cast<Network*>(p);
        stop_network_input(n);
        if (n->client)
            n->client->del_net(n);
        n->client = nullptr;
    }
    // Must come before the delete, because it still reads the channel's id.
    unregistry(ch->c_id);
    delete ch;
}

void ConfAppl::del_channel(int id)
{
    del_channel(chnlist.find(id));
}

void ConfAppl::del_channel()
{
    // Starts from the head each time, since each round removes that channel.
    while (chnlist.head)
        del_channel(static_cast<ConfChnl*>(chnlist.head));
}

const char* ConfAppl::prog_name() const
{
    return a_prog && a_prog->p_name ? a_prog->p_name : "";
}

int ConfAppl::prog_protver() const
{
    return a_prog ? a_prog->p_protver : 0;
}

// Uses the first host of the user only. A stored address is in host byte order and is converted to
// network order; without one the host name is resolved.
bool ConfAppl::registry_host(ConfUser* user, unsigned long* addr)
{
    if (!user || !user->u_hosts)
        return false;
    if (user->u_hosts->h_addr) {
        *addr = htonl(static_cast<uint32_t>(user->u_hosts->h_addr));
        return true;
    }
    return host2addr(user->u_hosts->h_host, addr) == 1;
}

// Publishing, withdrawing and looking up all build their key here, so the three stay in agreement.
// prog_name gives an empty string rather than null, since av_create would leave out an element
// with a null text.
Attribute* ConfAppl::registry_key(const char* login, int chnl)
{
    Attribute* k = av_create(AT_PROGNAME, AT_STRING, prog_name(), AT_PROTVER, AT_INTEGER,
                             prog_protver(), AT_CHANNEL, AT_INTEGER, chnl, 0);
    if (login)
        k = av_set(k, attr_create(AT_LOGIN, AT_STRING, login));
    return k;
}

// Takes ownership of key and value. Dropping the old entry first keeps at most one per channel.
void ConfAppl::keep_published(int chnl, Attribute* key, Attribute* value, long long serial)
{
    drop_published(chnl);
    published.push_back(Published{chnl, key, value, serial});
}

const ConfAppl::Published* ConfAppl::find_published(int chnl, long long serial) const
{
    // The serial must match as well, so work begun for an entry that has since been replaced finds
    // nothing. The pointer holds only until published changes.
    for (const Published& p : published)
        if (p.chnl == chnl && p.serial == serial)
            return &p;
    return nullptr;
}

void ConfAppl::drop_published(int chnl)
{
    for (size_t i = 0; i < published.size(); ++i)
        if (published[i].chnl == chnl) {
            av_destroy(published[i].key);
            av_destroy(published[i].value);
            published.erase(published.begin() + static_cast<long>(i));
            return;
        }
}

void ConfAppl::registry_unreachable() {}

bool ConfAppl::publish_later(int, long long, const Attribute*, const Attribute*)
{
    // False means the work was not taken over, and the caller then talks to the registry itself.
    return false;
}

int ConfAppl::set_registry(int chnl, Network* net)
{
    ConfUser* me = get_me();
    Datagram* dg = dynamic_cast<Datagram*>(net);
    Stream* st = dynamic_cast<Stream*>(net);
    // Only datagram and stream networks can describe their address; another kind, or a null net,
    // ends in -1.
    Attribute* value = dg ? dg->nm2av(net->rcvaddr()) : st ? st->nm2av(net->rcvaddr()) : nullptr;
    if (!value)
        return -1;
    Attribute* key = registry_key(me ? me->u_login : nullptr, chnl);
    long long serial = ++c_serial;
    // Key and value stay owned here even when the work is taken over, and are kept for
    // find_published.
    if (publish_later(chnl, serial, key, value)) {
        keep_published(chnl, key, value, serial);
        return 0;
    }
    bool ok = registry_set(&local_addr, key, value);
    // A registry that refused is an answer; one that is not there is
    // started and given the entry later, off the loop.
    bool later = !ok && registry_reach(&local_addr, 500) != REG_UP;
    // Three outcomes: an accepted entry is kept, an entry for an unreachable registry is kept and
    // reported as success, and one refused by a running registry is freed and gives -1.
    if (ok || later) {
        keep_published(chnl, key, value, serial);
        if (later)
            registry_unreachable();
        return 0;
    }
    av_destroy(key);
    av_destroy(value);
    return -1;
}

int ConfAppl::unregistry(int chnl)
{
    // Dropped before the registry is asked, so find_published no longer offers the entry, whatever
    // the answer.
    drop_published(chnl);
    ConfUser* me = get_me();
    Attribute* key = registry_key(me ? me->u_login : nullptr, chnl);
    // The null value marks a withdrawal. The key is only lent and is freed on both paths.
    if (publish_later(chnl, 0, key, nullptr)) {
        av_destroy(key);
        return 0;
    }
    bool_t ok = registry_unset(&local_addr, key);
    av_destroy(key);
    return ok ? 0 : -1;
}

EndpointQuery::~EndpointQuery()
{
    av_destroy(key);
}

bool ConfAppl::endpoint_query(ConfUser* user, int chnl, EndpointQuery* q)
{
    if (!user || !user->u_hosts)
        return false;
    // Everything is copied into q, so find_endpoint needs neither the user nor its host entry. An
    // earlier key is freed first, which lets a query be filled again.
    q->host_addr = static_cast<uint32_t>(user->u_hosts->h_addr);
    q->host = user->u_hosts->h_host ? user->u_hosts->h_host : "";
    av_destroy(q->key);
    q->key = registry_key(user->u_login, chnl);
    q->tries = c_lookup_tries;
    q->bound_ms = c_lookup_ms;
    return true;
}

ConfProto ConfAppl::find_endpoint(const EndpointQuery& q, std::string* addr)
{
    addr->clear();
    unsigned long reg = 0;
    if (q.host_addr)
        reg = htonl(q.host_addr);
    else if (host2addr(q.host.c_str(), &reg) != 1)
        return CP_NONE;
    // One deadline covers all tries and pauses. With 3 tries, a bound of 1500 ms and a registry
    // that refuses at once, tries run at about 0 and 1000 ms; the next pause is cut to 500 ms and
    // the third try finds no time left.
    long long end = sockops::now_ms() + q.bound_ms;
    Attribute* value = nullptr;
    for (int i = 0; i < q.tries && !value; ++i) {
        long long left = end - sockops::now_ms();
        if (left <= 0)
            break;
        value = registry_get_within(&reg, q.key, static_cast<int>(left));
        // No pause after a success or after the last try.
        if (value || i + 1 == q.tries)
            break;
        // A registry that refuses at once gets its pause; one that
        // answers not at all has used the time already.
        long long pause = std::min(1000LL, end - sockops::now_ms());
        if (pause > 0)
            usleep(static_cast<useconds_t>(pause * 1000));
    }
    if (!value)
        return CP_NONE;
    ConfProto kind = static_cast<ConfProto>(av_find_int(value, AT_PROTO, CP_NONE));
    const char* text = av_find_string(value, AT_ADDR);
    // A protocol without an address is of no use to the caller, so it counts as not found.
    if (!text) {
        av_destroy(value);
        return CP_NONE;
    }
    if (strncmp(text, "0.0.0.0/", 8) == 0) {
        in_addr a;
        a.s_addr = static_cast<in_addr_t>(reg);
        char host[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &a, host, sizeof host);
        *addr = std::string(host) + (text + 7);
    } else {
        *addr = text;
    }
    // Freed only now, because text points into value.
    av_destroy(value);
    return kind;
}

ConfProto ConfAppl::get_registry(ConfUser* user, int chnl, char* buf, size_t len)
{
    // Leaves an empty string when the query cannot be made. An address longer than the buffer is
    // cut by snprintf.
    if (len)
        buf[0] = 0;
    EndpointQuery q;
    if (!endpoint_query(user, chnl, &q))
        return CP_NONE;
    std::string addr;
    ConfProto kind = find_endpoint(q, &addr);
    std::snprintf(buf, len, "%s", addr.c_str());
    return kind;
}

Registry* ConfAppl::list_registry(ConfUser* user, int chnl)
{
    unsigned long addr = 0;
    if (!registry_host(user, &addr))
        return nullptr;
    Attribute* key = av_create(AT_PROGNAME, AT_STRING, prog_name(), 0);
    if (user->u_login)
        key = av_set(key, attr_create(AT_LOGIN, AT_STRING, user->u_login));
    // A negative channel leaves the channel out of the key. The protocol version is left out in
    // any case, so the match is wider than with registry_key.
    if (chnl >= 0)
        key = av_set(key, attr_create(AT_CHANNEL, AT_INTEGER, chnl));
    Registry* r = registry_match(&addr, key);
    av_destroy(key);
    return r;
}

void ConfAppl::debug(int indent)
{
    net_dump(indent, "ConfAppl=%lx", net_id(this));
    // Any mode other than 1 is shown as CONF_MULTIWAY.
    net_dump(indent, "ConfAppl::mode=%s", mode == 1 ? "CONF_ONEWAY" : "CONF_MULTIWAY");
    net_dump(indent, "ConfAppl::ttl=%d", ttl);
    if (session)
        session->debug(indent + 1);
    net_dump(indent, "ConfAppl::chnlist=%lx", net_id(&chnlist));
    for (DListNode* p = chnlist.head; p; p = p->next)
        static_cast<ConfChnl*>(p)->debug(indent + 1);
    net_dump(indent, "ConfAppl::usrlist->head=%lx", net_id(usrlist.head));
    for (DListNode* p = usrlist.head; p; p = p->next)
        static_cast<ConfUser*>(p)->debug(indent + 1);
    Appl::debug(indent + 1);
}
