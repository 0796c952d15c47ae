/*
 * Represents one conference participant: who it is (login, name, host addresses), how that travels
 * in messages, and the networks over which its data on each channel flows. A user is built from a
 * login@host key or from a message's AT_USER list, and makemsg writes that list back. Going out,
 * connect finds the participant's endpoint, connect_to applies the site's limits and decides which
 * side opens a stream, and uniconnect makes the network and enters it in both the channel's list
 * and the user's. Afterwards send and recv find the network through find_net by channel number.
 */
#include "conf/ConfUser.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conf/ConfAppl.h"
#include "conf/ConfChnl.h"
#include "conf/ConfClient.h"
#include "conf/Hlist.h"
#include "conf/Msg.h"
#include "conf/Prog.h"
#include "conf/Registry.h"
#include "net/Dump.h"
#include "net/IPaddr.h"
#include "net/Intface.h"
#include "net/Multicast.h"
#include "net/NetList.h"
#include "net/Nlist.h"
#include "net/SockOps.h"
#include "net/Tcp.h"

namespace {

// strdup must not be given null, so an absent string stays null.
char* dup_or_null(const char* s)
{
    return s ? strdup(s) : nullptr;
}

unsigned long host_order(const IPaddr* a)
{
    return ntohl(const_cast<IPaddr*>(a)->i_addr->sin_addr.s_addr);
}

// The position in each table is the code it names. debug passes the lengths 6 and 5 by hand, so
// they have to change together with the tables.
const char* const kStatus[] = {"U_INIT", "U_CONNECT", "U_JOIN", "U_INVITE", "U_CALL", "U_CONFER"};
const char* const kType[] = {"U_UNDEFINE", "U_MEMBER", "U_INITIATOR", "U_CONFEREE",
                             "U_LATE_JOINER"};

// Type and status can come unchecked out of a message, so a code outside the table prints as "?"
// instead of indexing past it.
const char* code_name(const char* const* names, int n, int code)
{
    return code >= 0 && code < n ? names[code] : "?";
}

// How long the connecting side waits for the accept side's echo.
const int kHandshakeMs = 5000;

}  // namespace

// The result points into key and lives only as long as key does; null when there is no '@'.
const char* gethost(const char* key)
{
    const char* at = key ? strchr(key, '@') : nullptr;
    return at ? at + 1 : nullptr;
}

// The result is a new string the caller frees. Without an '@' the whole key counts as the login.
char* getlogin(const char* key)
{
    if (!key)
        return nullptr;
    const char* at = strchr(key, '@');
    return at ? strndup(key, static_cast<size_t>(at - key)) : strdup(key);
}

char* makeuhost(const char* login, const char* host)
{
    // The 2 covers the '@' and the terminating zero: "ann" and "h1" need 3 + 2 + 2 = 7 bytes.
    size_t n = strlen(login ? login : "") + strlen(host ? host : "") + 2;
    char* s = static_cast<char*>(std::malloc(n));
    std::snprintf(s, n, "%s@%s", login ? login : "", host ? host : "");
    return s;
}

int cmploginaddr(const char* la, unsigned long aa, const char* lb, unsigned long ab)
{
    int c = strcmp(la ? la : "", lb ? lb : "");
    if (c != 0)
        return c;
    return static_cast<int32_t>(static_cast<uint32_t>(aa) - static_cast<uint32_t>(ab));
}

ConfUser::ConfUser(ConfAppl* conf, const char* key, const char* name) : u_conf(conf)
{
    if (!key)
        return;
    u_login = getlogin(key);
    u_hosts = new Hlist(gethost(key), 0);
    // u_defhost points at an entry of the u_hosts list and is not deleted separately.
    u_defhost = u_hosts;
    u_name = dup_or_null(name ? name : u_login);
}

// Reads what makemsg writes. Without an AT_USER list only the level is set, to 1. With keep zero
// the list is taken out of the message, but only after everything has been read from it.
ConfUser::ConfUser(ConfAppl* conf, Msg* msg, char keep) : u_conf(conf)
{
    Attribute* d = msg ? msg->find_list(AT_USER) : nullptr;
    if (!d) {
        u_level = 1;
        return;
    }
    u_login = dup_or_null(av_find_string(d, AT_LOGIN));
    const char* host = av_find_string(d, AT_HOST);
    unsigned long addr = static_cast<uint32_t>(av_find_int(d, AT_HOSTADDR, 0));
    u_hosts = new Hlist(host, addr);
    u_defhost = u_hosts;
    // Absent, the default host is the primary one.
    unsigned long daddr =
        static_cast<uint32_t>(av_find_int(d, AT_DEFHOSTADDR, static_cast<int>(addr)));
    if (daddr != addr) {
        const char* dhost = av_find_string(d, AT_DEFHOST);
        Hlist* h = new Hlist(dhost ? dhost : host, daddr);
        u_hosts->append(h);
        u_defhost = h;
    }
    u_name = dup_or_null(av_find_string(d, AT_NAME));
    u_flags = av_find_int(d, AT_UFLAGS, 0);
    u_type = av_find_int(d, AT_UTYPE, 0);
    u_status = av_find_int(d, AT_USTATUS, 0);
    u_level = av_find_int(d, AT_LEVEL, 1);
    if (!keep)
        msg->m_list = av_delete(msg->m_list, AT_USER);
}

// The back pointers are cleared while the list still exists, and only where they name this user,
// since a network may have another client by then.
ConfUser::~ConfUser()
{
    std::free(u_login);
    std::free(u_name);
    delete u_hosts;
    // Networks still listed outlive this user: they must not point back.
    for (Nlist* e = u_net; e; e = static_cast<Nlist*>(e->next))
        if (e->net && e->net->client == this)
            e->net->client = nullptr;
    delete u_net;
}

// Fills in the local user's addresses. The interface named like the primary host gives that entry
// its address, and the others with an address are appended as further hosts. Interface flags are
// collected even from interfaces without an address.
int ConfUser::init(Intface* ifaces)
{
    u_ifaces = ifaces;
    for (Intface* i = ifaces; i; i = static_cast<Intface*>(i->next)) {
        if (i->if_flags & IFF_MULTICAST)
            u_flags |= MULTICAST;
        if (i->if_flags & IFF_BROADCAST)
            u_flags |= BROADCAST;
        if (!i->if_addr || !i->if_addr->i_addr)
            continue;
        unsigned long a = host_order(i->if_addr);
        if (u_hosts && u_hosts->h_host && i->if_name && strcmp(i->if_name, u_hosts->h_host) == 0)
            u_hosts->h_addr = a;
        else if (u_hosts)
            u_hosts->append(new Hlist(i->if_name, a));
    }
    // No interface carried the primary host's name, so the name itself is looked up. host2addr
    // answers in network order, hence the ntohl.
    if (u_hosts && u_hosts->h_addr == 0 && u_hosts->h_host) {
        unsigned long a = 0;
        if (host2addr(u_hosts->h_host, &a))
            u_hosts->h_addr = ntohl(static_cast<in_addr_t>(a));
    }
    u_defhost = u_hosts;
    return 0;
}

int ConfUser::set_name(const char* name)
{
    if (!name)
        return -1;
    std::free(u_name);
    u_name = strdup(name);
    return 0;
}

// Uses the default host, not the head of u_hosts, so switch_addr does not change a user's key. A
// key longer than buf is cut off.
char* ConfUser::key(char* buf, size_t len) const
{
    std::snprintf(buf, len, "%s@%s", u_login ? u_login : "",
                  u_defhost && u_defhost->h_host ? u_defhost->h_host : "");
    return buf;
}

void ConfUser::dstmsg(Msg* m)
{
    char k[512];
    m->add(AT_TOUSER, AT_STRING, key(k, sizeof k), 0);
}

void ConfUser::makemsg(Msg* m)
{
    Attribute* d = nullptr;
    if (u_login)
        d = av_set(d, attr_create(AT_LOGIN, AT_STRING, u_login));
    if (u_name)
        d = av_set(d, attr_create(AT_NAME, AT_STRING, u_name));
    if (u_hosts && u_hosts->h_host)
        d = av_set(d, attr_create(AT_HOST, AT_STRING, u_hosts->h_host));
    d = av_set(
        d, attr_create(AT_HOSTADDR, AT_INTEGER, static_cast<int>(u_hosts ? u_hosts->h_addr : 0)));
    d = av_set(d, attr_create(AT_UTYPE, AT_INTEGER, u_type));
    d = av_set(d, attr_create(AT_USTATUS, AT_INTEGER, u_status));
    d = av_set(d, attr_create(AT_UFLAGS, AT_INTEGER, u_flags));
    // The level sent is 2 whatever u_level holds; the receiver's opens_stream chooses its rule by
    // it.
    d = av_set(d, attr_create(AT_LEVEL, AT_INTEGER, 2));
    // The default host is sent only when its address differs from the primary one, because the
    // message constructor takes a missing one to be the primary.
    if (u_defhost && u_hosts && u_defhost->h_addr != u_hosts->h_addr) {
        d = av_set(d, attr_create(AT_DEFHOSTADDR, AT_INTEGER, static_cast<int>(u_defhost->h_addr)));
        if (u_defhost->h_host)
            d = av_set(d, attr_create(AT_DEFHOST, AT_STRING, u_defhost->h_host));
    }
    m->add(AT_USER, AT_LIST, d, 0);
}

// Gives the address to the first host entry that has none (0). Known addresses are never
// overwritten.
void ConfUser::set_addr(NetAddr* a)
{
    IPaddr* ip = dynamic_cast<IPaddr*>(a);
    if (!ip || !ip->i_addr)
        return;
    for (Hlist* h = u_hosts; h; h = static_cast<Hlist*>(h->next))
        if (h->h_addr == 0) {
            h->h_addr = host_order(ip);
            return;
        }
}

// Makes the host with addr the primary one and returns the former primary address. With hosts 1,
// 2, 3, switch_addr(3) returns 1 and leaves the order 3, 1, 2. If addr is already primary it is
// returned itself; 0 means no entry has it, or that the former primary's address was unknown.
unsigned long ConfUser::switch_addr(unsigned long addr)
{
    if (!u_hosts)
        return 0;
    if (u_hosts->h_addr == addr)
        return u_hosts->h_addr;
    for (Hlist* h = static_cast<Hlist*>(u_hosts->next); h; h = static_cast<Hlist*>(h->next))
        if (h->h_addr == addr) {
            unsigned long former = u_hosts->h_addr;
            u_hosts = static_cast<Hlist*>(u_hosts->remove(h));
            h->next = u_hosts;
            u_hosts = h;
            return former;
        }
    return 0;
}

void ConfUser::add_net(Network* net)
{
    Nlist* e = new Nlist(net);
    if (u_net)
        u_net->append(e);
    else
        u_net = e;
    net->client = this;
    // A participant that stops reading must not hold the sender up.
    ConfClient* cc = dynamic_cast<ConfClient*>(u_conf);
    Stream* s = dynamic_cast<Stream*>(net);
    // Up to c_outmax bytes, by default 2 << 20 = 2097152, are queued, and the client is told when
    // the socket needs watching for writing.
    if (cc && s)
        s->queue_output(cc->c_outmax, cc);
}

// Null drops the whole list. Otherwise the entry's link is cut before it is deleted, so that the
// deletion cannot reach the entries that stay.
void ConfUser::del_net(Network* net)
{
    if (!net) {
        delete u_net;
        u_net = nullptr;
        return;
    }
    Nlist* e = find_net(net);
    if (!e)
        return;
    u_net = static_cast<Nlist*>(u_net->remove(e));
    e->next = nullptr;
    delete e;
}

Nlist* ConfUser::find_net(Network* net)
{
    for (Nlist* e = u_net; e; e = static_cast<Nlist*>(e->next))
        if (e->net == net)
            return e;
    return nullptr;
}

// A network knows its channel only through the list it is in, so one that is in no channel's list
// is passed over. The first match wins.
Nlist* ConfUser::find_net(int chnl)
{
    for (Nlist* e = u_net; e; e = static_cast<Nlist*>(e->next)) {
        NetList* l = static_cast<NetList*>(e->net->list);
        if (l && l->chnl && l->chnl->c_id == chnl)
            return e;
    }
    return nullptr;
}

// Like the other three transfer methods, gives -1 when the user has no network on chnl, otherwise
// the network's own result.
int ConfUser::send(int chnl, char* buf, int len)
{
    Nlist* e = u_conf ? find_net(chnl) : nullptr;
    return e ? e->net->send(buf, len) : -1;
}

int ConfUser::recv(int chnl, char* buf, int len)
{
    Nlist* e = u_conf ? find_net(chnl) : nullptr;
    return e ? e->net->recv(buf, len) : -1;
}

int ConfUser::send(int chnl, xdrproc_t proc, void* obj)
{
    Nlist* e = u_conf ? find_net(chnl) : nullptr;
    return e ? e->net->send(proc, obj) : -1;
}

int ConfUser::recv(int chnl, xdrproc_t proc, void* obj)
{
    Nlist* e = u_conf ? find_net(chnl) : nullptr;
    return e ? e->net->recv(proc, obj) : -1;
}

int ConfUser::enable_send(int chnl)
{
    Nlist* e = find_net(chnl);
    if (!e)
        return 0;
    e->net->n_flags |= 1;
    return 1;
}

// Returns 0 both when there is no network on chnl and when it is multicast, whose send bit stays
// as it is.
int ConfUser::disable_send(int chnl)
{
    Nlist* e = find_net(chnl);
    if (!e || e->net->protocol() == CP_MULTICAST)
        return 0;
    e->net->n_flags &= ~1;
    return 1;
}

// Closes the channel for the whole conference, not just this user's network on it.
void ConfUser::shutdown(int chnl)
{
    if (u_conf)
        u_conf->del_channel(chnl);
}

// Opens the local end of a channel, which must not exist yet. Returns 0 on success, -1 when the
// channel exists or its network could not be made, and 1 when the network was made but the
// registry did not take it.
int ConfUser::listen(int chnl, ConfProto proto, const char* name, int fd)
{
    if (!u_conf || u_conf->chnlist.find(chnl))
        return -1;
    ConfChnl* ch = new ConfChnl(u_conf, chnl);
    Network* net = u_conf->make_net(proto);
    if (!net || net->svc_create(name, fd) != 0) {
        delete net;
        delete ch;
        return -1;
    }
    ch->c_netlist->append(net);
    u_conf->chnlist.append(ch);
    if (u_conf->set_registry(chnl, net) != 0) {
        delete ch;
        return 1;
    }
    // A network that is already connected is watched for data, any other as a service that accepts
    // connections.
    if (net->is_connected())
        u_conf->monitor_usr_dat_input(net, net->getrfd());
    else
        u_conf->monitor_usr_svc_input(net, net->getrfd());
    return 0;
}

// The channel must already be open locally. 1 means the look-up runs off the loop and connect_done
// gets the outcome; 0 and -1 come from connect_to.
int ConfUser::connect(int chnl)
{
    if (!u_conf)
        return -1;
    if (!u_conf->chnlist.find(chnl))
        return -1;
    ConfClient* cc = dynamic_cast<ConfClient*>(u_conf);
    if (cc && cc->start_lookup(this, chnl))
        return 1;
    char addr[256];
    ConfProto kind = u_conf->get_registry(this, chnl, addr, sizeof addr);
    return connect_to(chnl, kind, addr, opens_stream());
}

// Both ends run this with the roles swapped, so that one opens the stream and the other waits. At
// level 2 the greater login, then address, opens: "bob" connects to "ann", while on ann's side the
// comparison is negative.
bool ConfUser::opens_stream() const
{
    ConfUser* me = u_conf ? u_conf->get_me() : nullptr;
    if (!me)
        return false;
    if (u_level >= 2)
        return cmploginaddr(me->u_login, me->u_defhost ? me->u_defhost->h_addr : 0, u_login,
                            u_defhost ? u_defhost->h_addr : 0) > 0;
    // Below level 2 the roles decide: a U_CONFEREE opens towards a U_MEMBER but waits for a
    // U_INITIATOR.
    int t = me->u_type;
    return t == U_INITIATOR || t == U_LATE_JOINER ||
           (u_type == U_MEMBER && (t == U_CONFEREE || t == U_MEMBER));
}

// Takes over fd, an already connected socket or -1. judged means the address has passed the domain
// limits before. 0 means done, under way, or left to the other side to open.
int ConfUser::connect_to(int chnl, ConfProto kind, const char* addr, bool opens, bool judged,
                         int fd)
{
    ConfChnl* ch = u_conf ? u_conf->chnlist.find(chnl) : nullptr;
    auto fail = [fd] {
        if (fd >= 0)
            close(fd);
        return -1;
    };
    if (!ch || kind == CP_NONE)
        return fail();
    // The site's domain limits judge where the data really goes, not only
    // the name the user was announced with.
    ConfClient* cc = dynamic_cast<ConfClient*>(u_conf);
    if (cc && cc->c_limit_app && !judged) {
        std::string host(addr, strcspn(addr, "/"));
        if (cc->limit_domain(cc->c_limit_app, host.c_str()) != 0)
            return fail();
    }
    ConfUser* me = u_conf->get_me();
    if (kind != CP_UDP && kind != CP_MULTICAST) {
        if (!me)
            return fail();
        if (!opens) {
            // Called only to close fd; waiting for the other side is not an error, so the result
            // is 0.
            fail();
            return 0;
        }
    }
    // fd now belongs to uniconnect, so the returns below do not go through fail, which would close
    // it a second time.
    Network* net = uniconnect(ch, kind, addr, fd);
    if (!net)
        return -1;
    Msg m(M_CHNL_CONNECTED);
    if (kind != CP_UDP && kind != CP_MULTICAST) {
        NetAddr* local = net->locaddr();
        if (local)
            m.add(local->nm2av(kind));
        delete local;
        m.add(AT_ACKREQ, AT_INTEGER, 1, 0);
        // The accept side echoes one byte once it has taken the connection,
        // and only then may the manager tell it whose connection it is.
        char b = 0;
        if (net->send(&b, 1) != 1)
            return -1;
        if (cc) {
            // The loop takes the echo: a peer that never answers holds
            // nobody up.
            dstmsg(&m);
            m.add(AT_APPNAME, AT_STRING, u_conf->prog_name(), AT_CHANNEL, AT_INTEGER, chnl, 0);
            // m ends with this call, so a copy is handed over. The 0 returned only says the
            // greeting is out; a missing echo is reported later as CE_CHNL_FAILED.
            cc->await_answer(this, net, chnl, new Msg(&m));
            return 0;
        }
        // Without a ConfClient there is no one to take the echo later, so this blocks for up to
        // kHandshakeMs.
        if (sockops::wait_ready(net->getrfd(), POLLIN, kHandshakeMs) != 1 || net->recv(&b, 1) != 1)
            return -1;
    }
    // UDP and multicast come here directly, with no greeting, and the manager is told at once.
    dstmsg(&m);
    m.add(AT_APPNAME, AT_STRING, u_conf->prog_name(), AT_CHANNEL, AT_INTEGER, chnl, 0);
    return u_conf->send_ctl(&m) == 0 ? 0 : -1;
}

Network* ConfUser::uniconnect(ConfChnl* ch, ConfProto proto, const char* addr, int fd)
{
    Network* net = u_conf && ch ? u_conf->make_net(proto) : nullptr;
    // The head of the channel's list is the network listen put there; its descriptor is passed to
    // clnt_create, or -1 when the list is empty.
    Network* own = ch ? static_cast<Network*>(ch->c_netlist->head) : nullptr;
    Tcp* given = fd >= 0 ? dynamic_cast<Tcp*>(net) : nullptr;
    if (fd >= 0 && !given)
        close(fd);
    // Three cases: a Tcp network adopts fd, without fd a new connection is made, and an fd that no
    // Tcp network can take was closed above and counts as failure.
    int made = given           ? given->adopt(addr, fd)
               : net && fd < 0 ? net->clnt_create(addr, own ? own->getrfd() : -1)
                               : -1;
    if (made != 0) {
        delete net;
        return nullptr;
    }
    // Loopback is switched on for the channel's own network when the participant uses the same
    // group; only the addresses are compared, not the ports.
    if (proto == CP_MULTICAST && own) {
        IPaddr* theirs = dynamic_cast<IPaddr*>(net->rcvaddr());
        IPaddr* mine = dynamic_cast<IPaddr*>(own->rcvaddr());
        Multicast* group = dynamic_cast<Multicast*>(own);
        if (theirs && mine && group && theirs->i_addr && mine->i_addr &&
            theirs->i_addr->sin_addr.s_addr == mine->i_addr->sin_addr.s_addr)
            group->set_loopback(1);
    }
    set_addr(net->rcvaddr());
    // Both lists are needed: the user's is the one find_net walks, and the channel's gives the
    // network the number it is found by.
    ch->c_netlist->append(net);
    add_net(net);
    if (net->is_connected())
        u_conf->monitor_usr_dat_input(net, net->getrfd());
    return net;
}

void ConfUser::debug(int indent)
{
    net_dump(indent, "ConfUser=%lx", net_id(this));
    net_dump(indent, "ConfUser::u_login=%s", u_login ? u_login : "<nil>");
    net_dump(indent, "ConfUser::u_name=%s", u_name ? u_name : "<nil>");
    net_dump(indent, "ConfUser::u_hosts=%lx", net_id(u_hosts));
    for (Hlist* h = u_hosts; h; h = static_cast<Hlist*>(h->next))
        h->debug(indent + 1);
    net_dump(indent, "ConfUser::u_defhost=%lx", net_id(u_defhost));
    if (u_defhost)
        u_defhost->debug(indent + 1);
    net_dump(indent, "ConfUser::client=%#lx", net_id(client));
    net_dump(indent, "ConfUser::u_status=%s", code_name(kStatus, 6, u_status));
    net_dump(indent, "ConfUser::u_type=%s", code_name(kType, 5, u_type));
    net_dump(indent, "ConfUser::u_flags=%#x(%s%s%s)", static_cast<unsigned>(u_flags),
             u_flags & MULTICAST ? "MULTICAST," : "", u_flags & BROADCAST ? "BROADCAST," : "",
             u_flags & IS_PRESENTER ? "IS_PRESENTER" : "");
    net_dump(indent, "ConfUser::u_conf=%lx", net_id(u_conf));
    net_dump(indent, "ConfUser::u_net=%lx", net_id(u_net));
    for (Nlist* e = u_net; e; e = static_cast<Nlist*>(e->next))
        e->net->debug(indent + 1);
}
