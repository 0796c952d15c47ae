#include "manager/Manager.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "conf/ConfUser.h"
#include "conf/MgrPath.h"
#include "conf/Msg.h"
#include "conf/Prog.h"
#include "manager/MgrProto.h"
#include "manager/PeerLink.h"
#include "net/NetAddr.h"
#include "net/SockOps.h"
#include "net/Tcp.h"
#include "net/UniStr.h"

namespace {

volatile sig_atomic_t g_signalled = 0;

void on_signal(int)
{
    g_signalled = 1;
}

// A link to another manager or a local connection that has said nothing
// within this time is closed.
const int kGreetMs = 10000;
// Largest record a manager accepts.
const unsigned kMaxRecord = 1u << 20;
// Links to other managers held at once.
const size_t kMaxPeers = 64;

void log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void log(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::fputs("lumeno: ", stderr);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    va_end(ap);
}

std::string default_announce()
{
    std::string best = "127.0.0.1";
    ifaddrs* ifs = nullptr;
    if (getifaddrs(&ifs) != 0)
        return best;
    for (ifaddrs* i = ifs; i; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP) &&
            !(i->ifa_flags & IFF_LOOPBACK)) {
            char t[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, t, sizeof t);
            best = t;
            break;
        }
    freeifaddrs(ifs);
    return best;
}

// The type of an id only managers use, 0 for the others.
int mm_type(unsigned short id)
{
    switch (id) {
    case AT_MM_INNER:
        return AT_LIST;
    case AT_MM_ARG:
    case AT_MM_MGRADDR:
        return AT_STRING;
    case AT_MM_STATUS:
        return AT_INTEGER;
    default:
        return 0;
    }
}

// Another manager or an application may send any type under any id; a
// number taken for a text or a list would be followed as a pointer, by
// us or by every application we pass it on to. The first id whose value
// has the wrong type, nested lists included, or 0.
unsigned short ill_typed(const Attribute* list, int* got)
{
    for (const Attribute* a = list; a; a = a->next) {
        int want = mm_type(a->id);
        if (want && a->value.type != want) {
            *got = a->value.type;
            return a->id;
        }
    }
    return av_check_types(list, got);
}

// True, with a log line, for a message that must go no further.
bool drop_ill_typed(const Attribute* list, const char* what)
{
    int got = 0;
    unsigned short bad = ill_typed(list, &got);
    if (!bad)
        return false;
    int want = mm_type(bad) ? mm_type(bad) : av_catalogue_type(bad);
    log("%s %d with attribute %u of type %d, not %d: dropped", what,
        av_find_int(list, AT_MSGTYPE, 0), bad, got, want);
    return true;
}

Attribute* copy_list(Msg* m, unsigned short id)
{
    return av_cp(m->find_list(id));
}

// A manager of this user answers at path: this instance is served.
bool served_by_us(const char* path)
{
    char why[64];
    UniStr probe;
    if (confmgr_inspect(path, why, sizeof why) != 1 || probe.clnt_create(path, -1) != 0)
        return false;
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(probe.getrfd(), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
           cred.uid == geteuid();
}

// A user key as managers announce them: a login of plain characters, an
// at sign and a dotted address. Anything else could not be written to a
// file of names, nor be anyone's.
bool valid_key(const std::string& k)
{
    size_t at = k.find('@');
    if (at == 0 || at == std::string::npos || k.size() > 200)
        return false;
    for (size_t i = 0; i < at; ++i) {
        unsigned char ch = static_cast<unsigned char>(k[i]);
        if (!(isalnum(ch) || ch == '.' || ch == '_' || ch == '-' || ch == '+'))
            return false;
    }
    in_addr a;
    return inet_pton(AF_INET, k.c_str() + at + 1, &a) == 1;
}

// True when addr (dotted) is one of this host's own.
bool local_address(const std::string& addr)
{
    in_addr want{};
    if (inet_pton(AF_INET, addr.c_str(), &want) != 1)
        return false;
    if ((ntohl(want.s_addr) >> 24) == 127)
        return true;
    ifaddrs* ifs = nullptr;
    if (getifaddrs(&ifs) != 0)
        return false;
    bool found = false;
    for (ifaddrs* i = ifs; i && !found; i = i->ifa_next)
        found = i->ifa_addr && i->ifa_addr->sa_family == AF_INET &&
                reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == want.s_addr;
    freeifaddrs(ifs);
    return found;
}

// A key names the host it is on: a first contact may claim only a key
// of the host it comes from (or, over loopback, of this host).
bool key_fits_address(const std::string& key, const std::string& remote)
{
    std::string host = key.substr(key.find('@') + 1);
    if (host == remote)
        return true;
    in_addr r{};
    return inet_pton(AF_INET, remote.c_str(), &r) == 1 && (ntohl(r.s_addr) >> 24) == 127 &&
           local_address(host);
}

xdrproc_t const kAttr = reinterpret_cast<xdrproc_t>(xdr_Attribute);

// A local connection follows the rules of a link: records are taken only
// once whole and sends never wait, so an application that stops reading,
// or stops inside a record, holds nothing but its own connection.
void settle(Network* n)
{
    if (Stream* s = dynamic_cast<Stream*>(n)) {
        s->s_timeout_ms = PeerLink::kStallMs;
        s->s_maxrec = kMaxRecord;
        s->s_whole = 1;
        s->queue_output(PeerLink::kMaxQueued, nullptr);
    }
}

Stream* stream_of(Network* n)
{
    return dynamic_cast<Stream*>(n);
}

}  // namespace

Manager::Manager(const Options& o) : opt(o)
{
    if (opt.announce.empty())
        opt.announce = default_announce();
    host = opt.announce;
    in_addr a{};
    inet_pton(AF_INET, host.c_str(), &a);
    hostaddr = ntohl(a.s_addr);
}

Manager::~Manager()
{
    for (Conn* c : conns) {
        delete c->net;
        delete c->link;
        delete c;
    }
    for (Command* c : commands)
        delete c;
    for (Part* p : parts) {
        av_destroy(p->desc);
        av_destroy(p->caps);
        delete p;
    }
    av_destroy(my_caps);
    delete tcp_svc;
    delete unix_svc;
    delete unix_alt;
}

std::string Manager::my_key() const
{
    return opt.login + "@" + host;
}

std::string Manager::mgr_addr() const
{
    char buf[64] = "";
    NetAddr* a = tcp_svc ? tcp_svc->rcvaddr() : nullptr;
    if (!a)
        return "";
    a->mkname(buf, sizeof buf);
    std::string s = buf;
    // Bound to every address: name the one others are told to use.
    size_t slash = s.find('/');
    return host + (slash == std::string::npos ? "" : s.substr(slash));
}

int Manager::open()
{
    char rt[128];
    char tmp[128];
    int private_dir = confmgr_runtime_path(rt, sizeof rt);
    if (private_dir < 0 || confmgr_path(tmp, sizeof tmp) != 0)
        return -1;
    if ((private_dir && served_by_us(rt)) || served_by_us(tmp))
        return 1;
    if (private_dir) {
        unix_svc = new UniStr;
        if (unix_svc->svc_create(rt, -1) != 0) {
            log("cannot serve on %s", rt);
            return -1;
        }
        sockpath = rt;
    }
    std::string dir = TlsIdentity::config_dir();
    const char* inst = getenv("LUMENO_UID");
    std::string keyfile =
        dir + "/identity" + (inst && *inst ? std::string(".") + inst : "") + ".pem";
    std::string err;
    if (!identity.load(keyfile, opt.login, err)) {
        log("%s", err.c_str());
        return -1;
    }
    known = KnownPeers(dir + "/known_peers");
    // The name in /tmp is for the peers that look only there; another
    // user may have taken it first, and what is there is never followed
    // or removed.
    char why[64] = "";
    UniStr* u = nullptr;
    if (confmgr_inspect(tmp, why, sizeof why) >= 0) {
        u = new UniStr;
        if (u->svc_create(tmp, -1) != 0) {
            delete u;
            u = nullptr;
        }
    }
    std::string where = private_dir ? rt : tmp;
    if (!u) {
        std::string what = confmgr_inspect(tmp, why, sizeof why) < 0
                               ? std::string(" (it is ") + why + ", not a socket of this user)"
                               : "";
        if (!private_dir) {
            log("cannot serve on %s%s: refused; with XDG_RUNTIME_DIR naming a private "
                "directory of this user the manager serves there",
                tmp, what.c_str());
            return -1;
        }
        log("cannot serve on %s%s: serving on %s only", tmp, what.c_str(), rt);
    } else if (private_dir) {
        unix_alt = u;
        where += std::string(" and ") + tmp;
    } else {
        unix_svc = u;
        sockpath = tmp;
    }
    tcp_svc = new Tcp;
    char name[32];
    std::snprintf(name, sizeof name, "*/%d", opt.port);
    if (tcp_svc->svc_create(name, -1) != 0) {
        log("cannot listen on TCP port %d", opt.port);
        return -1;
    }
    log("serving %s on %s, managers reach it at %s", my_key().c_str(), where.c_str(),
        mgr_addr().c_str());
    log("certificate %s in %s", identity.fingerprint().c_str(), identity.path().c_str());
    return 0;
}

void Manager::run()
{
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    long long next_tick = sockops::now_ms() + 1000;
    bool more = false;
    while (!quit && !g_signalled) {
        std::vector<pollfd> fds;
        std::vector<Conn*> who;
        fds.push_back({unix_svc->getrfd(), POLLIN, 0});
        fds.push_back({tcp_svc->getrfd(), POLLIN, 0});
        for (Conn* c : conns)
            if (c->open() && !c->doomed) {
                if (c->link)
                    fds.push_back({c->link->fd(), c->link->events(), 0});
                else
                    fds.push_back({c->net->getrfd(),
                                   static_cast<short>(POLLIN | (wants_output(c) ? POLLOUT : 0)),
                                   0});
                who.push_back(c);
            }
        if (unix_alt)
            fds.push_back({unix_alt->getrfd(), POLLIN, 0});
        if (!resolver.idle())
            fds.push_back({resolver.fd(), POLLIN, 0});
        int r = poll(fds.data(), fds.size(), more ? 0 : 500);
        more = false;
        if (r >= 0) {
            if (fds[0].revents & POLLIN)
                accept_local(unix_svc);
            if (fds[1].revents & POLLIN)
                accept_peer();
            for (size_t i = 0; i < who.size(); ++i) {
                Conn* c = who[i];
                if (!c->open() || c->doomed)
                    continue;
                short ev = fds[i + 2].revents;
                if (c->link && (ev || c->link->more())) {
                    read_link(c);
                    more = more || (c->link && c->link->more());
                } else if (c->net) {
                    if ((ev & POLLOUT) && stream_of(c->net)->flush() != 0)
                        doom(c, "it cannot be written to");
                    else if (ev & (POLLIN | POLLHUP | POLLERR))
                        read_conn(c);
                }
            }
            if (unix_alt && (fds[who.size() + 2].revents & POLLIN))
                accept_local(unix_alt);
        }
        if (!lookups.empty())
            answers();
        if (sockops::now_ms() >= next_tick) {
            periodic();
            next_tick = sockops::now_ms() + 1000;
        }
        for (size_t i = 0; i < conns.size();) {
            if (conns[i]->doomed && conns[i]->open())
                drop_conn(conns[i]);
            if (!conns[i]->open()) {
                delete conns[i];
                conns.erase(conns.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
    }
    if (is_hub)
        hub_end();
    // What is queued for the others goes out if their sockets take it now.
    for (Conn* c : conns)
        if (c->link)
            c->link->pump();
        else if (Stream* st = c->net ? stream_of(c->net) : nullptr)
            st->flush();
    log("ends");
}

void Manager::accept_local(Network* svc)
{
    Network* n = svc->getrqt();
    if (!n)
        return;
    if (confmgr_check_peer(n->getrfd()) != 0) {
        delete n;
        return;
    }
    adopt(n);
}

void Manager::accept_peer()
{
    int fd = accept4(tcp_svc->getrfd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    size_t links = 0;
    for (Conn* c : conns)
        links += c->link && !c->doomed ? 1 : 0;
    if (links >= kMaxPeers) {
        log("%zu links to other managers already: one more refused", links);
        close(fd);
        return;
    }
    Conn* c = new Conn;
    c->link = new PeerLink(fd, identity.ctx(), false);
    c->peer = true;
    c->since = c->busy = sockops::now_ms();
    conns.push_back(c);
}

void Manager::adopt(Network* n)
{
    settle(n);
    Conn* c = new Conn;
    c->net = n;
    c->since = sockops::now_ms();
    conns.push_back(c);
}

void Manager::adopt_plain_peer(int fd, const std::string& id)
{
    Conn* c = new Conn;
    c->link = new PeerLink(fd, nullptr, false);
    c->peer = true;
    c->key = id;
    c->since = c->busy = sockops::now_ms();
    conns.push_back(c);
}

void Manager::periodic()
{
    long long now = sockops::now_ms();
    for (Conn* c : conns) {
        if (!c->open() || c->doomed)
            continue;
        if (!c->greeted && now - c->since > kGreetMs) {
            doom(c, "it said nothing");
        } else if (c->link && c->link->stalled(now)) {
            doom(c, "it stalled");
        } else if (Stream* st = c->net ? stream_of(c->net) : nullptr) {
            if (st->stalled(now))
                doom(c, "it stopped inside a record");
            else if (st->out_stalled(now))
                doom(c, "it takes nothing of what is sent to it");
        } else if (c->link) {
            // A link takes part in a conference or has a command waiting for
            // it; one that has done neither for a while goes.
            bool part = c == hub_link || c->cmd || hub_part_of(c);
            if (part)
                c->busy = now;
            else if (now - c->busy > kGreetMs)
                doom(c, "it has no part in a conference");
        }
    }
    tcp_svc->reap_unbound();
    unix_svc->reap_unbound();
    if (unix_alt)
        unix_alt->reap_unbound();
}

void Manager::doom(Conn* c, const std::string& why)
{
    if (c->doomed)
        return;
    c->doomed = true;
    c->doom_why = why;
}

bool Manager::peer_send(Conn* c, Msg* m)
{
    if (!c || !c->link || c->doomed)
        return false;
    if (!c->link->send(m)) {
        doom(c, c->link->why());
        return false;
    }
    return true;
}

void Manager::read_link(Conn* c)
{
    if (!c->link->pump()) {
        doom(c, c->link->why());
        return;
    }
    for (;;) {
        Msg m;
        int r = c->link->next(&m);
        if (r < 0)
            doom(c, c->link->why());
        if (r <= 0 || c->doomed)
            return;
        bool ill = drop_ill_typed(m.m_list, "message");
        if (!c->greeted) {
            int type = m.find_int(AT_MSGTYPE, 0);
            if (ill || type != MM_HELLO || !m.find_string(AT_USERID)) {
                doom(c, "it opened with message " + std::to_string(type));
                return;
            }
            c->greeted = true;
        }
        // An ill-typed message is not handled, but the link stays.
        if (!ill)
            on_peer(c, &m);
        if (!c->link || c->doomed)
            return;
    }
}

void Manager::read_conn(Conn* c)
{
    for (;;) {
        Msg m;
        Attribute tmp{};
        int r = c->net->recv(kAttr, &tmp);
        if (r == Stream::kPending)
            return;
        if (r < 0) {
            xdr_free(kAttr, reinterpret_cast<char*>(&tmp));
            drop_conn(c);
            return;
        }
        m.m_list = new Attribute(tmp);
        m.m_more = r;
        bool ill = drop_ill_typed(m.m_list, "message");
        if (ill && !c->greeted) {
            drop_conn(c);
            return;
        }
        if (!c->greeted) {
            // A connection opens with a proper greeting or not at all.
            int type = m.find_int(AT_MSGTYPE, 0);
            if (type != M_REGISTER && type != M_ATTACH && type != MA_COMMAND) {
                log("a connection opened with message %d: closed", type);
                drop_conn(c);
                return;
            }
            c->greeted = true;
            if (Stream* s = dynamic_cast<Stream*>(c->net))
                s->s_accepted = 0;
        }
        int more = m.m_more;
        // An ill-typed message is not handled, but the connection stays.
        if (!ill)
            on_local(c, &m);
        if (!c->net || more != 1)
            return;
    }
}

bool Manager::read_from(int fd)
{
    for (Conn* c : conns) {
        if (c->link && c->link->fd() == fd) {
            read_link(c);
            if (c->doomed)
                drop_conn(c);
            return c->open();
        }
        if (c->net && c->net->getrfd() == fd) {
            read_conn(c);
            if (c->doomed)
                drop_conn(c);
            return c->open();
        }
    }
    return false;
}

void Manager::drop_conn(Conn* c)
{
    if (!c->open())
        return;
    if (c->link) {
        if (c->doomed || !c->link->why().empty()) {
            std::string why = c->doom_why.empty() ? c->link->why() : c->doom_why;
            log("closing the link %s%s%s: %s", c->key.empty() ? "from " : "to ",
                c->key.empty() ? c->link->remote().c_str() : c->key.c_str(),
                c->mgraddr.empty() ? "" : (" at " + c->mgraddr).c_str(), why.c_str());
        }
        delete c->link;
        c->link = nullptr;
    }
    if (c->net && c->doomed)
        log("closing the connection of %s: %s",
            c->appname.empty() ? "a command" : ("application " + c->appname).c_str(),
            c->doom_why.c_str());
    Network* n = c->net;
    c->net = nullptr;
    delete n;
    for (Command* cmd : commands)
        if (cmd->from == c)
            cmd->from = nullptr;
    if (c->cmd) {
        Command* cmd = c->cmd;
        c->cmd = nullptr;
        std::string why = c->doom_why.empty() ? "the link was lost" : c->doom_why;
        resolve(cmd, c->slot, "cannot reach the manager at " + c->mgraddr + ": " + why, 1);
    }
    if (!c->peer && !c->appname.empty()) {
        log("application %s went away", c->appname.c_str());
        c->appname.clear();
        if (!find_app(nullptr))
            member_leave();
    }
    if (c == hub_link) {
        log("lost the conference's hub");
        hub_link = nullptr;
        member_end();
    }
    if (is_hub)
        for (Part* p : parts)
            if (p->link == c) {
                p->link = nullptr;
                hub_remove(p->key, false);
                break;
            }
}

void Manager::local_send(Conn* c, Msg* m)
{
    if (c->net && !c->doomed && m->send(c->net) != 0)
        doom(c, "it cannot take what is sent to it (more than " +
                    std::to_string(PeerLink::kMaxQueued) + " bytes wait, or it is gone)");
}

bool Manager::wants_output(Conn* c)
{
    Stream* s = c->net ? stream_of(c->net) : nullptr;
    return s && s->pending() > 0;
}

Manager::Conn* Manager::find_app(const char* appname)
{
    for (Conn* c : conns)
        if (c->net && !c->peer && !c->appname.empty() && (!appname || c->appname == appname))
            return c;
    return nullptr;
}

void Manager::send_app(Msg* m, const char* appname)
{
    bool any = false;
    for (Conn* c : conns)
        if (c->net && !c->doomed && !c->peer && !c->appname.empty() &&
            (!appname || c->appname == appname)) {
            local_send(c, m);
            any = true;
        }
    // Said once for a name until an application of that name registers:
    // a flood for one that went away would otherwise flood the log.
    if (!any && appname && unheard.insert(appname).second)
        log("messages for \"%s\", which is not running here: dropped", appname);
}

void Manager::user_desc(Msg* m, int utype)
{
    Attribute* d = av_create(AT_LOGIN, AT_STRING, opt.login.c_str(), AT_NAME, AT_STRING,
                             opt.login.c_str(), AT_HOST, AT_STRING, host.c_str(), AT_HOSTADDR,
                             AT_INTEGER, static_cast<int>(hostaddr), AT_UTYPE, AT_INTEGER, utype,
                             AT_USTATUS, AT_INTEGER, in_conf ? U_CONFER : U_INIT, AT_UFLAGS,
                             AT_INTEGER, 0, AT_LEVEL, AT_INTEGER, 2, 0);
    m->add(AT_USER, AT_LIST, d, 0);
}

void Manager::on_local(Conn* c, Msg* m)
{
    int type = m->find_int(AT_MSGTYPE, 0);
    switch (type) {
    case MA_COMMAND:
        on_command(c, m);
        return;
    case M_REGISTER:
    case M_ATTACH: {
        Attribute* prog = m->find_list(AT_PROG);
        const char* name = prog ? av_find_string(prog, AT_PROGNAME) : nullptr;
        c->appname = name ? name : kVideoName;
        unheard.erase(c->appname);
        log("application %s registered", c->appname.c_str());
        Msg reply(M_REGISTER);
        user_desc(&reply, in_conf ? c_utype : U_UNDEFINE);
        local_send(c, &reply);
        if (in_conf)
            member_started();
        return;
    }
    case M_SET_CAPS:
        // Each application announces its own part (AT_VCAPS, AT_ACAPS):
        // one that comes later must not take another's away.
        if (!merge_caps(&my_caps, m->find_list(AT_CAPS)))
            return;
        if (in_conf)
            member_ready();
        return;
    case M_DISPLAY:
        if (!m->find_string(AT_TOUSER)) {
            const char* text = m->find_string(AT_TEXT);
            log("%s says: %s", c->appname.c_str(), text ? text : "");
            return;
        }
        [[fallthrough]];
    case M_DATA:
    case M_CHNL_CONNECTED:
    case M_CHNL_FAILED: {
        if (!in_conf) {
            log("message %d outside a conference: dropped", type);
            return;
        }
        Msg inner(m);
        inner.m_list = av_delete(inner.m_list, AT_USERID);
        inner.add(AT_USERID, AT_STRING, my_key().c_str(), 0);
        Msg route(MM_ROUTE);
        route.add(AT_MM_INNER, AT_LIST, inner.m_list, 0);
        inner.m_list = nullptr;
        member_to_hub(&route);
        return;
    }
    case M_LEAVE0:
    case M_LEAVE1:
    case M_LEAVE2:
        member_leave();
        return;
    case M_REJECT:
        log("application rejected %s", m->find_string(AT_TOUSER) ?: "?");
        return;
    default:
        return;
    }
}

void Manager::on_peer(Conn* c, Msg* m)
{
    int type = m->find_int(AT_MSGTYPE, 0);
    const char* who = m->find_string(AT_USERID);
    switch (type) {
    case MM_HELLO: {
        if (!who)
            return;
        if (!c->key.empty() && c->link->peer_fingerprint().empty()) {
            // A harness's plain link: its identity was given.
        } else {
            std::string why;
            if (!c->key.empty() || !prove(c, who, why)) {
                doom(c, why.empty() ? "a second greeting" : why);
                return;
            }
        }
        const char* a = m->find_string(AT_MM_MGRADDR);
        if (!c->link->outgoing()) {
            c->mgraddr = a ? a : "";
            Msg back(MM_HELLO);
            back.add(AT_USERID, AT_STRING, my_key().c_str(), AT_MM_MGRADDR, AT_STRING,
                     mgr_addr().c_str(), 0);
            peer_send(c, &back);
            return;
        }
        // Our own call: the one we reached is pinned as first met.
        pin(c);
        if (Command* cmd = c->cmd) {
            c->cmd = nullptr;
            std::string line;
            int st = hub_admit(c, c->utype, line);
            resolve(cmd, c->slot, line, st);
        }
        return;
    }
    case MM_JOIN:
        if (!c->link->outgoing())
            member_join(c, m);
        return;
    case MM_ADDUSER:
        if (c == hub_link)
            member_adduser(m);
        return;
    case MM_CAPS:
        if (c == hub_link)
            member_changecaps(m);
        return;
    case MM_DELIVER:
        if (c == hub_link) {
            Msg inner;
            inner.m_list = copy_list(m, AT_MM_INNER);
            member_deliver(&inner);
        }
        return;
    case MM_DELUSER:
        if (c == hub_link && who)
            member_deluser(who);
        return;
    case MM_END:
        if (c == hub_link) {
            hub_link = nullptr;
            member_end();
        }
        return;
    // What a member says counts only on the link the hub itself opened to
    // it, and for the participant that link proved to be.
    case MM_READY:
        if (Part* p = is_hub ? hub_part_of(c) : nullptr)
            hub_ready(p->key, m->find_list(AT_USER), m->find_list(AT_CAPS));
        return;
    case MM_ROUTE:
        if (is_hub && hub_part_of(c))
            hub_route(m, hub_part_of(c)->key);
        return;
    case MM_LEAVE:
        if (Part* p = is_hub ? hub_part_of(c) : nullptr) {
            if (!p->ready)
                log("%s declined the call", p->key.c_str());
            hub_remove(p->key, false);
        }
        return;
    default:
        log("unknown manager message %d: dropped", type);
        return;
    }
}

bool Manager::prove(Conn* c, const std::string& claimed, std::string& why)
{
    const std::string& fp = c->link->peer_fingerprint();
    std::string from = c->link->remote();
    if (fp.empty()) {
        why = "it shows no certificate";
        return false;
    }
    // A certificate already pinned speaks for the name it was pinned to,
    // whatever the greeting claims.
    bool claim_ok = valid_key(claimed);
    std::string name =
        claim_ok && known.check(claimed, fp) == KnownPeers::kPinned ? claimed : known.name_of(fp);
    if (!name.empty()) {
        if (name != claimed)
            log("a link from %s claims to be %s; its certificate is %s's", from.c_str(),
                claimed.c_str(), name.c_str());
        c->key = name;
        c->fresh = false;
        return true;
    }
    if (!claim_ok) {
        why = "it claims to be \"" + claimed.substr(0, 64) + "\", which is no user key";
        return false;
    }
    int line = 0;
    if (known.check(claimed, fp, &line) == KnownPeers::kChanged) {
        why = known.changed(claimed, fp, line);
        log("%s", why.c_str());
        return false;
    }
    if (!key_fits_address(claimed, from)) {
        why = "it claims to be " + claimed + " but comes from " + from;
        return false;
    }
    c->key = claimed;
    c->fresh = true;
    return true;
}

void Manager::pin(Conn* c)
{
    if (!c->fresh)
        return;
    std::string err;
    if (known.pin(c->key, c->link->peer_fingerprint(), err))
        log("first contact with %s: pinned %s in %s", c->key.c_str(),
            c->link->peer_fingerprint().c_str(), known.path().c_str());
    else
        log("%s", err.c_str());
    c->fresh = false;
}

bool Manager::consents(Conn* hub, std::string& why)
{
    const std::string& a = opt.accept;
    if (a == "always")
        return true;
    if (a == "never") {
        why = "this participant accepts no calls";
        return false;
    }
    KnownPeers list(a.compare(0, 5, "list:") == 0 ? a.substr(5)
                                                  : TlsIdentity::config_dir() + "/accept");
    const std::string& fp = hub->link->peer_fingerprint();
    if (list.check(hub->key, fp) == KnownPeers::kPinned)
        return true;
    if (a == "known" && !hub->fresh)
        return true;
    why = hub->key + (a == "known"
                          ? " is neither a known peer (" + known.path() + ") nor in " + list.path()
                          : " is not in " + list.path());
    return false;
}

// Member side -------------------------------------------------------

void Manager::member_join(Conn* hub, Msg* m)
{
    std::string why;
    if (in_conf)
        why = "this participant is in a conference";
    else if (hub)
        consents(hub, why);
    if (!why.empty()) {
        log("a call from %s declined: %s", hub ? hub->key.c_str() : "here", why.c_str());
        if (hub) {
            Msg no(MM_LEAVE);
            no.add(AT_USERID, AT_STRING, my_key().c_str(), 0);
            peer_send(hub, &no);
        }
        return;
    }
    if (hub)
        pin(hub);
    in_conf = true;
    hub_link = hub;
    s_id1 = static_cast<uint32_t>(m->find_int(AT_SESSID1, 0));
    s_id2 = static_cast<uint32_t>(m->find_int(AT_SESSID2, 0));
    c_ttl = m->find_int(AT_TTL, -1);
    c_mode = m->find_int(AT_MODE, 0);
    c_utype = m->find_int(AT_UTYPE, U_MEMBER);
    c_presenter = m->find_int(AT_PRESENTER, 0);
    av_destroy(my_caps);
    my_caps = nullptr;
    started_sent = false;
    log("joined conference %lu/%lu", s_id1, s_id2);
    member_started();
}

void Manager::member_started()
{
    if (!find_app(nullptr))
        return;
    Msg s(M_STARTED);
    s.add(AT_UTYPE, AT_INTEGER, c_utype, AT_PRESENTER, AT_INTEGER, c_presenter, AT_MODE, AT_INTEGER,
          c_mode, AT_SESSID1, AT_INTEGER, static_cast<int>(s_id1), AT_SESSID2, AT_INTEGER,
          static_cast<int>(s_id2), 0);
    if (c_ttl >= 0)
        s.add(AT_TTL, AT_INTEGER, c_ttl, 0);
    send_app(&s, nullptr);
    started_sent = true;
}

void Manager::member_ready()
{
    Msg r(MM_READY);
    user_desc(&r, c_utype);
    r.add(AT_CAPS, AT_LIST, av_cp(my_caps), AT_USERID, AT_STRING, my_key().c_str(), 0);
    member_to_hub(&r);
}

bool Manager::merge_caps(Attribute** into, const Attribute* from)
{
    bool changed = !*into;
    for (const Attribute* a = from; a; a = a->next) {
        Attribute* old = av_remove(into, a->id);
        bool same = old && old->value.type == AT_INTEGER && a->value.type == AT_INTEGER &&
                    old->value.v.i == a->value.v.i;
        changed = changed || !same;
        attr_destroy(old);
        *into = av_set(*into, attr_cp(a));
    }
    return changed;
}

void Manager::member_changecaps(Msg* m)
{
    Msg c(M_CHGUSER);
    c.add(AT_USERID, AT_STRING, m->find_string(AT_USERID) ?: "", AT_CAPS, AT_LIST,
          copy_list(m, AT_CAPS), 0);
    send_app(&c, nullptr);
}

void Manager::member_adduser(Msg* m)
{
    Msg a(M_ADDUSER);
    a.add(AT_USER, AT_LIST, copy_list(m, AT_USER), AT_CAPS, AT_LIST, copy_list(m, AT_CAPS),
          AT_UTYPE, AT_INTEGER, c_utype, AT_LEVEL, AT_INTEGER, 2, 0);
    send_app(&a, nullptr);
}

void Manager::member_deluser(const char* key)
{
    Msg d(M_DELUSER);
    d.add(AT_USERID, AT_STRING, key, 0);
    send_app(&d, nullptr);
}

void Manager::member_end()
{
    if (!in_conf)
        return;
    in_conf = false;
    if (started_sent) {
        Msg d(M_DELUSER);
        send_app(&d, nullptr);
    }
    started_sent = false;
    av_destroy(my_caps);
    my_caps = nullptr;
    log("conference %lu/%lu is over here", s_id1, s_id2);
}

void Manager::member_deliver(Msg* inner)
{
    const char* app = inner->find_string(AT_APPNAME);
    inner->m_list = av_delete(inner->m_list, AT_TOUSER);
    send_app(inner, app ? app : kVideoName);
}

void Manager::member_leave()
{
    if (!in_conf)
        return;
    Msg l(MM_LEAVE);
    l.add(AT_USERID, AT_STRING, my_key().c_str(), 0);
    member_to_hub(&l);
    in_conf = false;
    started_sent = false;
    hub_link = nullptr;
    log("left conference %lu/%lu", s_id1, s_id2);
}

void Manager::member_to_hub(Msg* m)
{
    if (hub_link) {
        peer_send(hub_link, m);
        return;
    }
    if (!is_hub)
        return;
    int type = m->find_int(AT_MSGTYPE, 0);
    if (type == MM_READY)
        hub_ready(my_key(), m->find_list(AT_USER), m->find_list(AT_CAPS));
    else if (type == MM_ROUTE)
        hub_route(m, my_key());
    else if (type == MM_LEAVE)
        hub_remove(my_key(), false);
}

// Hub side ----------------------------------------------------------

Manager::Part* Manager::hub_find(const std::string& key)
{
    for (Part* p : parts)
        if (p->key == key)
            return p;
    return nullptr;
}

void Manager::hub_send(Part* p, Msg* m)
{
    if (p->link) {
        peer_send(p->link, m);
        return;
    }
    int type = m->find_int(AT_MSGTYPE, 0);
    switch (type) {
    case MM_JOIN:
        member_join(nullptr, m);
        break;
    case MM_ADDUSER:
        member_adduser(m);
        break;
    case MM_CAPS:
        member_changecaps(m);
        break;
    case MM_DELIVER: {
        Msg inner;
        inner.m_list = copy_list(m, AT_MM_INNER);
        member_deliver(&inner);
        break;
    }
    case MM_DELUSER:
        member_deluser(m->find_string(AT_USERID));
        break;
    case MM_END:
        member_end();
        break;
    }
}

Manager::Part* Manager::hub_part_of(Conn* c)
{
    for (Part* p : parts)
        if (p->link == c)
            return p;
    return nullptr;
}

Manager::Conn* Manager::reusable(const std::string& addr)
{
    // Only a link this manager opened to that same address, and whose
    // certificate proved who answers there, is used again.
    for (Conn* c : conns)
        if (c->link && !c->doomed && c->link->outgoing() && c->greeted && c->mgraddr == addr &&
            !c->key.empty() && !hub_part_of(c) && !c->cmd)
            return c;
    return nullptr;
}

void Manager::dial(const Lookup& l, in_addr to)
{
    if (!is_hub) {
        resolve(l.cmd, l.slot, "no conference runs here", 1);
        return;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = to;
    sa.sin_port = htons(static_cast<uint16_t>(l.port));
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int r = fd < 0 ? -1 : ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (r != 0 && errno != EINPROGRESS) {
        resolve(l.cmd, l.slot, "cannot reach the manager at " + l.addr + ": " + strerror(errno), 1);
        if (fd >= 0)
            close(fd);
        return;
    }
    Conn* c = new Conn;
    c->link = new PeerLink(fd, identity.ctx(), true);
    c->peer = true;
    c->mgraddr = l.addr;
    c->since = c->busy = sockops::now_ms();
    c->cmd = l.cmd;
    c->slot = l.slot;
    c->utype = l.utype;
    conns.push_back(c);
    Msg hello(MM_HELLO);
    hello.add(AT_USERID, AT_STRING, my_key().c_str(), AT_MM_MGRADDR, AT_STRING, mgr_addr().c_str(),
              0);
    peer_send(c, &hello);
}

void Manager::answers()
{
    for (Resolver::Answer& a : resolver.take(sockops::now_ms())) {
        auto it = std::find_if(lookups.begin(), lookups.end(),
                               [&](const Lookup& l) { return l.ticket == a.ticket; });
        if (it == lookups.end())
            continue;
        Lookup l = *it;
        lookups.erase(it);
        if (a.found)
            dial(l, a.addr);
        else
            resolve(l.cmd, l.slot, "cannot reach the manager at " + l.addr + ": " + a.why, 1);
    }
}

void Manager::resolve(Command* cmd, size_t slot, const std::string& line, int status)
{
    if (slot < cmd->lines.size())
        cmd->lines[slot] = line;
    if (status)
        cmd->status = 1;
    if (--cmd->waiting > 0)
        return;
    std::string out = cmd->head;
    for (const std::string& l : cmd->lines)
        out += l + "\n";
    if (cmd->from && cmd->from->net) {
        Msg r(MA_REPLY);
        r.add(AT_TEXT, AT_STRING, out.c_str(), AT_MM_STATUS, AT_INTEGER, cmd->status, 0);
        local_send(cmd->from, &r);
    }
    commands.erase(std::find(commands.begin(), commands.end(), cmd));
    delete cmd;
}

void Manager::hub_start(const std::vector<std::string>& args, Command* cmd)
{
    if (in_conf || is_hub) {
        cmd->head = "already in a conference";
        cmd->status = 1;
        return;
    }
    std::random_device rd;
    unsigned long id1 = rd(), id2 = 1025 + rd() % 7000;
    int ttl = -1, mode = 0;
    std::vector<std::string> peers;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "-t" || a == "-i" || a == "-m") && i + 1 < args.size()) {
            const std::string& v = args[++i];
            if (a == "-t")
                ttl = atoi(v.c_str());
            else if (a == "-m")
                mode = atoi(v.c_str());
            else if (sscanf(v.c_str(), "%lu:%lu", &id1, &id2) != 2) {
                cmd->head = "-i wants ID1:ID2";
                cmd->status = 1;
                return;
            }
        } else {
            peers.push_back(a);
        }
    }
    is_hub = true;
    s_id1 = id1 & 0xffffffffUL;
    s_id2 = id2 & 0xffffffffUL;
    c_ttl = ttl;
    c_mode = mode;
    Part* self = new Part;
    self->key = my_key();
    self->utype = U_INITIATOR;
    self->mgraddr = mgr_addr();
    parts.push_back(self);
    Msg j(MM_JOIN);
    j.add(AT_SESSID1, AT_INTEGER, static_cast<int>(s_id1), AT_SESSID2, AT_INTEGER,
          static_cast<int>(s_id2), AT_MODE, AT_INTEGER, mode, AT_UTYPE, AT_INTEGER, U_INITIATOR,
          AT_PRESENTER, AT_INTEGER, mode == CONF_ONEWAY ? 1 : 0, 0);
    if (ttl >= 0)
        j.add(AT_TTL, AT_INTEGER, ttl, 0);
    hub_send(self, &j);
    cmd->head = "conference " + std::to_string(s_id1) + "/" + std::to_string(s_id2) + " started\n";
    for (const std::string& p : peers)
        hub_add(p, U_CONFEREE, cmd);
}

void Manager::hub_add(const std::string& addr, int utype, Command* cmd)
{
    size_t slot = cmd->lines.size();
    cmd->lines.emplace_back();
    ++cmd->waiting;
    if (!is_hub) {
        resolve(cmd, slot, "no conference runs here", 1);
        return;
    }
    if (Conn* c = reusable(addr)) {
        std::string line;
        int st = hub_admit(c, utype, line);
        resolve(cmd, slot, line, st);
        return;
    }
    size_t slash = addr.rfind('/');
    char* end = nullptr;
    long port = slash == std::string::npos ? 0 : strtol(addr.c_str() + slash + 1, &end, 10);
    if (slash == 0 || port < 1 || port > 65535 || *end) {
        resolve(cmd, slot, "cannot reach the manager at " + addr + ": an address is host/port", 1);
        return;
    }
    Lookup l{0, cmd, slot, utype, addr, static_cast<int>(port)};
    std::string h = addr.substr(0, slash);
    in_addr a{};
    if (inet_pton(AF_INET, h.c_str(), &a) == 1) {
        dial(l, a);
        return;
    }
    // A name is looked up off the loop: a resolver that does not answer
    // would hold every link and command meanwhile.
    std::string why;
    l.ticket = resolver.ask(h, why);
    if (!l.ticket) {
        resolve(cmd, slot, "cannot reach the manager at " + addr + ": " + why, 1);
        return;
    }
    lookups.push_back(l);
}

int Manager::hub_admit(Conn* c, int utype, std::string& out)
{
    if (!is_hub) {
        out = "no conference runs here";
        return 1;
    }
    if (hub_find(c->key)) {
        out = c->key + " already takes part";
        return 1;
    }
    Part* p = new Part;
    p->key = c->key;
    p->link = c;
    p->utype = utype;
    p->mgraddr = c->mgraddr;
    parts.push_back(p);
    Msg j(MM_JOIN);
    j.add(AT_SESSID1, AT_INTEGER, static_cast<int>(s_id1), AT_SESSID2, AT_INTEGER,
          static_cast<int>(s_id2), AT_MODE, AT_INTEGER, c_mode, AT_UTYPE, AT_INTEGER, utype,
          AT_PRESENTER, AT_INTEGER, 0, 0);
    if (c_ttl >= 0)
        j.add(AT_TTL, AT_INTEGER, c_ttl, 0);
    hub_send(p, &j);
    out = "added " + p->key;
    return 0;
}

void Manager::hub_ready(const std::string& key, Attribute* desc, Attribute* caps)
{
    Part* p = hub_find(key);
    if (!p || !desc)
        return;
    av_destroy(p->desc);
    av_destroy(p->caps);
    p->desc = av_cp(desc);
    p->caps = av_cp(caps);
    bool was = p->ready;
    p->ready = true;
    if (was) {
        // Another of its applications announced itself: the others hear
        // the whole list again.
        for (Part* q : parts) {
            if (q == p || !q->ready)
                continue;
            Msg c(MM_CAPS);
            c.add(AT_USERID, AT_STRING, p->key.c_str(), AT_CAPS, AT_LIST, av_cp(p->caps), 0);
            hub_send(q, &c);
        }
        return;
    }
    for (Part* q : parts) {
        if (q == p || !q->ready)
            continue;
        Msg to_p(MM_ADDUSER);
        to_p.add(AT_USER, AT_LIST, av_cp(q->desc), AT_CAPS, AT_LIST, av_cp(q->caps), 0);
        hub_send(p, &to_p);
        Msg to_q(MM_ADDUSER);
        to_q.add(AT_USER, AT_LIST, av_cp(p->desc), AT_CAPS, AT_LIST, av_cp(p->caps), 0);
        hub_send(q, &to_q);
    }
}

void Manager::hub_route(Msg* m, const std::string& from)
{
    Attribute* inner = m->find_list(AT_MM_INNER);
    // Whichever way it came here, nothing ill-typed is relayed.
    if (!inner || drop_ill_typed(inner, "routed message"))
        return;
    const char* to = av_find_string(inner, AT_TOUSER);
    // The sender is the participant whose link it came on, whatever the
    // message says.
    Msg d(MM_DELIVER);
    Attribute* copy = av_delete(av_cp(inner), AT_USERID);
    copy = av_set(copy, av_create(AT_USERID, AT_STRING, from.c_str(), 0));
    d.add(AT_MM_INNER, AT_LIST, copy, 0);
    if (to) {
        Part* p = hub_find(to);
        if (p && p->ready)
            hub_send(p, &d);
        else
            log("message for %s, who takes no part: dropped", to);
        return;
    }
    for (Part* p : parts)
        if (p->ready && p->key != from)
            hub_send(p, &d);
}

void Manager::hub_remove(const std::string& key, bool tell_it)
{
    auto it = std::find_if(parts.begin(), parts.end(), [&](Part* p) { return p->key == key; });
    if (it == parts.end())
        return;
    Part* p = *it;
    parts.erase(it);
    if (tell_it) {
        Msg e(MM_END);
        hub_send(p, &e);
    }
    if (p->ready)
        for (Part* q : parts)
            if (q->ready) {
                Msg d(MM_DELUSER);
                d.add(AT_USERID, AT_STRING, key.c_str(), 0);
                hub_send(q, &d);
            }
    log("%s left the conference", key.c_str());
    av_destroy(p->desc);
    av_destroy(p->caps);
    delete p;
    if (parts.empty()) {
        is_hub = false;
        log("conference %lu/%lu ended: nobody is left", s_id1, s_id2);
    }
}

void Manager::hub_end()
{
    std::vector<Part*> all;
    all.swap(parts);
    for (Part* p : all) {
        Msg e(MM_END);
        hub_send(p, &e);
        av_destroy(p->desc);
        av_destroy(p->caps);
        delete p;
    }
    is_hub = false;
    log("conference %lu/%lu ended", s_id1, s_id2);
}

void Manager::on_command(Conn* c, Msg* m)
{
    std::vector<std::string> args;
    for (Attribute* a = m->m_list; a; a = a->next)
        if (a->id == AT_MM_ARG && a->value.type == AT_STRING && a->value.v.s)
            args.push_back(a->value.v.s);
    std::string out;
    int status = 0;
    const std::string cmd = args.empty() ? "" : args[0];
    if (cmd == "start" || (cmd == "add" && args.size() == 2)) {
        // Answered once every link it opens has greeted or failed.
        Command* k = new Command;
        k->from = c;
        commands.push_back(k);
        ++k->waiting;
        if (cmd == "start")
            hub_start(args, k);
        else
            hub_add(args[1], U_LATE_JOINER, k);
        resolve(k, k->lines.size(), "", 0);
        return;
    } else if (cmd == "remove" && args.size() == 2) {
        if (!is_hub || !hub_find(args[1])) {
            out = "no participant " + args[1];
            status = 1;
        } else {
            hub_remove(args[1], true);
            out = "removed " + args[1];
        }
    } else if (cmd == "end") {
        if (!is_hub) {
            out = "no conference runs here";
            status = 1;
        } else {
            hub_end();
            out = "ended";
        }
    } else if (cmd == "list") {
        out = "manager " + my_key() + " at " + mgr_addr() + "\n" + "certificate " +
              identity.fingerprint() + "\n";
        if (is_hub) {
            out += "conference " + std::to_string(s_id1) + "/" + std::to_string(s_id2) + " ttl " +
                   std::to_string(c_ttl) + "\n";
            for (Part* p : parts)
                out += "  " + p->key + (p->ready ? " ready " : " joining ") +
                       (p->link ? p->mgraddr : std::string("here")) + "\n";
        } else if (in_conf) {
            out += "member of conference " + std::to_string(s_id1) + "/" + std::to_string(s_id2) +
                   "\n";
        } else {
            out += "no conference\n";
        }
        for (Conn* a : conns)
            if (a->net && !a->peer && !a->appname.empty())
                out += "application " + a->appname + "\n";
    } else if (cmd == "quit") {
        quit = true;
        out = "quitting";
    } else {
        out = "unknown command";
        status = 2;
    }
    Msg r(MA_REPLY);
    r.add(AT_TEXT, AT_STRING, out.c_str(), AT_MM_STATUS, AT_INTEGER, status, 0);
    local_send(c, &r);
}
