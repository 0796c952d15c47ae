/*
 * Runs one user's conference manager as a single poll loop serving local applications and commands
 * as well as links to other managers. Records enter through read_conn() and read_link(), go to
 * on_local() or on_peer(), and from there to a member side that informs the applications or a hub
 * side that keeps the participants. When the hub is this manager, both sides call each other
 * directly instead of using a link. Slow look-ups run off the loop and return through answers()
 * and reg.deliver(). Connections are marked with doom() and deleted at the end of a round; open()
 * must succeed before run().
 */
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
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "conf/ConfUser.h"
#include "conf/MgrPath.h"
#include "conf/Msg.h"
#include "conf/Prog.h"
#include "conf/Registry.h"
#include "conf/Spawn.h"
#include "manager/Directory.h"
#include "manager/MgrProto.h"
#include "manager/PeerLink.h"
#include "net/NetAddr.h"
#include "net/SockOps.h"
#include "net/Tcp.h"
#include "net/UniStr.h"

namespace {

// Set by the handler and looked at by run(); volatile sig_atomic_t is the type a signal handler
// may portably write. Telling the others that the call ended is left to the loop's exit.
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
// The longest a call rings before the hub gives up on an answer,
// whatever the callee's own time-out.
const long long kRingBoundMs = 45000;
// A roster, a member's request and an answer are bounded whatever the
// other side sends.
const size_t kMaxListed = 256;
// The asking count of a link goes up with an accepted MM_ADD and down when resolve() answers it,
// so a fifth request is refused while four are still open.
const size_t kMaxAsking = 4;
// Applied by member_answer() to the text of the hub's answer; what lies beyond it is cut off and
// the answer still counts.
const size_t kMaxText = 4096;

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
    case AT_MM_PART:
        return AT_LIST;
    case AT_MM_ARG:
    case AT_MM_MGRADDR:
        return AT_STRING;
    case AT_MM_STATUS:
    case AT_MM_REASON:
    case AT_MM_TICKET:
    case AT_MM_STATE:
    case AT_MM_MEDIA:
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
    // This loop judges the manager-only ids on the top level of the list; the call after it judges
    // the rest. For example, AT_MM_TICKET sent as a string ends the loop with that id and with
    // AT_STRING in *got.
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
    // Callers differ in what they do with true: read_link() and read_conn() close the connection
    // if it was the greeting and otherwise skip the one message, and hub_route() relays nothing.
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
    // A socket file can outlive its manager, so only a connection that is answered counts.
    // SO_PEERCRED then tells which user holds the other end, and a socket served by someone else
    // yields false.
    if (confmgr_inspect(path, why, sizeof why) != 1 || probe.clnt_create(path, -1) != 0)
        return false;
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(probe.getrfd(), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
           cred.uid == geteuid();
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
    // A Network that is not a Stream has none of these settings and stays as it is. The queue
    // limit set here makes a later send fail once too much waits, upon which local_send() dooms
    // the connection.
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

const char* state_name(int state)
{
    return state == MS_RINGING ? "ringing" : state == MS_READY ? "ready" : "joining";
}

// The video program's control codes that say a participant's media
// changed: to the others (muted, resumed) and between its own video and
// audio programs (off, on).
enum {
    CODE_AUDIO_OFF = 1,
    CODE_AUDIO_ON = 2,
    CODE_AUDIO_MUTED = 3,
    CODE_AUDIO_RESUMED = 4,
    CODE_VIDEO_MUTED = 5,
    CODE_VIDEO_RESUMED = 6,
};

// A text from another manager, cut to n and with no control characters,
// fit for one line of an answer or the log.
std::string tame(const char* text, size_t n)
{
    // A null text gives an empty result. The cast lets bytes from 0x80 up, as in UTF-8, pass
    // unchanged, where a signed char would make them look smaller than a space. The three
    // characters a, tab, b cut to 2 become "a?".
    std::string out;
    for (const char* p = text ? text : ""; *p && out.size() < n; ++p)
        out += static_cast<unsigned char>(*p) < ' ' || *p == 0x7f ? '?' : *p;
    return out;
}

}  // namespace

Manager::Manager(const Options& o) : opt(o)
{
    if (opt.announce.empty())
        opt.announce = default_announce();
    if (opt.name.empty())
        opt.name = opt.login;
    host = opt.announce;
    in_addr a{};
    inet_pton(AF_INET, host.c_str(), &a);
    hostaddr = ntohl(a.s_addr);
}

Manager::~Manager()
{
    // Nothing is sent or answered here; what the others must hear is sent at the end of run(). A
    // Conn holds either a net or a link, and deleting the null one does nothing.
    for (Conn* c : conns) {
        delete c->net;
        delete c->link;
        delete c;
    }
    for (Lingering& l : lingering)
        delete l.link;
    for (Command* c : commands)
        delete c;
    for (Part* p : parts) {
        av_destroy(p->desc);
        av_destroy(p->caps);
        delete p;
    }
    av_destroy(my_caps);
    forget_others();
    av_destroy(ring_join);
    delete tcp_svc;
    delete unix_svc;
    delete unix_alt;
}

std::string Manager::my_key() const
{
    // Other managers compare this string as a whole, in known.check() and hub_find(), so it must
    // not change while the manager runs; neither half is altered after the constructor.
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

// Returns 0 when serving, 1 when a manager of this user answers already, and -1 on failure, in
// which case what was made so far is left to the destructor. The registry entry comes last, as it
// names the port that the TCP socket must have first.
int Manager::open()
{
    char rt[128];
    char tmp[128];
    int private_dir = confmgr_runtime_path(rt, sizeof rt);
    if (private_dir < 0 || confmgr_path(tmp, sizeof tmp) != 0)
        return -1;
    // Asked before any socket is created, and on both paths, because an earlier manager may serve
    // on only one of them.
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
    // LUMENO_UID gives an instance a certificate of its own: unset or empty it is identity.pem,
    // with the value 7 it is identity.7.pem. The known_peers file has one name for all of them.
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
    // Having no socket in /tmp is fatal only when there is no private directory either. The path
    // is inspected once more to word the reason for the log.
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
        // With both sockets, unix_svc is the one in the private directory and unix_alt the one in
        // /tmp. A single socket is in unix_svc whichever path it has, since run() polls that one
        // without a check.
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
    publish();
    return 0;
}

// One round polls, handles what is ready, delivers finished look-ups, does the once-a-second work
// and then sweeps closed connections. All handlers run on this thread, so one that blocks would
// hold up every connection.
void Manager::run()
{
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // Without this, writing to a connection whose other end is gone would kill the process; now
    // the write fails and the connection can be doomed.
    signal(SIGPIPE, SIG_IGN);
    long long next_tick = sockops::now_ms() + 1000;
    bool more = false;
    while (!quit && !g_signalled) {
        std::vector<pollfd> fds;
        std::vector<Conn*> who;
        // The order of fds is relied on below: 0 and 1 are the listening sockets, who[i] sits at i
        // + 2, and unix_alt, when there is one, follows at who.size() + 2. With three connections
        // that is index 5. A new kind of entry must go after these.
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
        // This descriptor and the registry's only serve to wake the loop; their results are
        // fetched further down without a look at revents.
        if (!resolver.idle())
            fds.push_back({resolver.fd(), POLLIN, 0});
        if (reg.fd() >= 0)
            fds.push_back({reg.fd(), POLLIN, 0});
        const size_t linger_at = fds.size();
        for (Lingering& l : lingering)
            fds.push_back({l.link->fd(), l.link->events(), 0});
        // more says that a link still reported records after read_link(), which poll() may not see
        // on the socket, so the next round does not sleep. Otherwise 500 ms at most pass before
        // the time-outs are looked at again.
        int r = poll(fds.data(), fds.size(), more ? 0 : 500);
        more = false;
        // When poll() fails, as it does when a signal interrupts the wait, the revents say nothing
        // and are skipped; the look-ups and the sweep still run.
        if (r >= 0) {
            if (fds[0].revents & POLLIN)
                accept_local(unix_svc);
            if (fds[1].revents & POLLIN)
                accept_peer();
            for (size_t i = 0; i < who.size(); ++i) {
                Conn* c = who[i];
                // Handling one connection can close or doom another that is also in who. The
                // pointers stay good, as a Conn is deleted only in the sweep at the end of the
                // round.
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
        const long long now = sockops::now_ms();
        // Counted down, so that erasing one entry does not shift those still to be matched with
        // fds[linger_at + i]. An entry added during this round lies beyond the end of fds and
        // waits for the next one, unless its time is up.
        for (size_t i = lingering.size(); i-- > 0;) {
            bool ready = r > 0 && linger_at + i < fds.size() && fds[linger_at + i].revents;
            if ((ready && lingering[i].link->linger()) || now >= lingering[i].until) {
                delete lingering[i].link;
                lingering.erase(lingering.begin() + static_cast<long>(i));
            }
        }
        if (!lookups.empty())
            answers();
        reg.deliver();
        if (sockops::now_ms() >= next_tick) {
            periodic();
            next_tick = sockops::now_ms() + 1000;
        }
        // drop_conn() closes a connection but keeps the object; it is freed here, once the round
        // no longer uses who. Dropping one can doom another that was already passed, which then
        // goes in the next round.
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
    // Queues the end of the call for the participants; the loop below tries once to send it, and
    // nobody is waited for.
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
    // Doomed links no longer count, as they are about to go. Links this manager opened do count,
    // but only incoming ones are refused here: with 64 held, the next is closed at once.
    for (Conn* c : conns)
        links += c->link && !c->doomed ? 1 : 0;
    if (links >= kMaxPeers) {
        log("%zu links to other managers already: one more refused", links);
        close(fd);
        return;
    }
    Conn* c = new Conn;
    // The link has no key yet: that is set when prove() has matched its MM_HELLO with a
    // certificate, and periodic() closes the link if no greeting comes within 10 seconds.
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

// Without a context there is no fingerprint for prove() to look at, so the caller gives the
// identity; on_peer() takes an MM_HELLO on such a link without calling prove().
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
        // A connection made at 5000 ms that has not greeted is doomed at the first tick after
        // 15000 ms.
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
            bool part = c == hub_link || c == ring_from || c->cmd || hub_part_of(c);
            // The clock restarts while the link is in use, so the 10 seconds run from the last
            // tick at which it had a part or a command.
            if (part)
                c->busy = now;
            else if (now - c->busy > kGreetMs)
                doom(c, "it has no part in a conference");
        }
    }
    // Here the callee gives up: the refusal sends MM_LEAVE with MR_NOANSWER, which hub_declined()
    // at the other end turns into its "no answer" line.
    if (ring_from && now >= ring_until)
        member_refuse(ring_from, MR_NOANSWER,
                      "nobody answered within " + std::to_string(ring_for) + " seconds");
    // Walks a copy, as hub_remove() takes the participant out of parts. This bound is for a callee
    // whose own time-out does not reach the hub. The command gets its line first, so hub_remove()
    // finds nothing left to settle.
    for (Part* p : std::vector<Part*>(parts))
        if (p->cmd && now - p->rang > kRingBoundMs) {
            hub_settle(p, "no answer from " + p->key, ST_NOANSWER);
            hub_remove(p->key, true);
        }
    // waitpid() gives 0 while the child runs; its pid, or -1 when there is no such child, drops
    // the entry. An entry left behind could lend its name to a later process with the same pid.
    for (auto it = children.begin(); it != children.end();)
        it = waitpid(it->first, nullptr, WNOHANG) != 0 ? children.erase(it) : std::next(it);
    tcp_svc->reap_unbound();
    unix_svc->reap_unbound();
    if (unix_alt)
        unix_alt->reap_unbound();
}

void Manager::doom(Conn* c, const std::string& why)
{
    // Only marks the connection: callers are often in a loop over conns or parts, and closing at
    // once would change what they walk. The first reason given is kept for the log and for a
    // waiting command.
    if (c->doomed)
        return;
    c->doomed = true;
    c->doom_why = why;
}

bool Manager::peer_send(Conn* c, Msg* m)
{
    if (!c || !c->link || c->doomed)
        return false;
    // A result of true means that the link took the message, not that it has arrived; a later
    // failure shows up when the link is read or goes stale.
    if (!c->link->send(m)) {
        doom(c, c->link->why());
        return false;
    }
    return true;
}

void Manager::read_link(Conn* c)
{
    // Records that arrived with the end of the link are still the other
    // side's last word (a refusal, say): they are taken before it goes.
    const bool alive = c->link->pump();
    for (;;) {
        Msg m;
        int r = c->link->next(&m);
        // A whole record gives r above 0, none ready gives 0 and a broken link a negative number.
        // None ready on a link that has ended means that its last record was taken.
        if (r < 0 || (r == 0 && !alive))
            doom(c, c->link->why());
        if (r <= 0 || c->doomed)
            return;
        bool ill = drop_ill_typed(m.m_list, "message");
        // The first message must be a well-typed MM_HELLO with a user id, otherwise the link goes.
        // The greeted flag only opens the way to on_peer(); who the other side is gets settled
        // there.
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
        // An incomplete record gives kPending and stays with the stream, so that the loop can
        // serve others until the rest arrives.
        int r = c->net->recv(kAttr, &tmp);
        if (r == Stream::kPending)
            return;
        if (r < 0) {
            // A decode that failed half way may have allocated parts of the list already; they are
            // released here.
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

// Serves one descriptor without a poll round and tells whether its connection is still open. A
// doomed one is dropped here at once; its Conn stays in conns, closed, until the sweep in run(),
// so it can still be asked.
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

// Takes a connection out of everything that refers to it: commands, a ringing call, a waiting
// slot, the applications, the hub link and the participants. Its link and net are cleared before
// the consequences follow, so nothing called from here can send on it. A second call finds it
// closed and returns.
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
        // A broken link has nothing to wait for; one let go sends its last
        // records and its end first, for at most two seconds.
        if (c->link->linger())
            delete c->link;
        else
            lingering.push_back({c->link, sockops::now_ms() + 2000});
        c->link = nullptr;
    }
    if (c->net && c->doomed)
        log("closing the connection of %s: %s",
            c->appname.empty() ? "a command" : ("application " + c->appname).c_str(),
            c->doom_why.c_str());
    Network* n = c->net;
    c->net = nullptr;
    delete n;
    // A command outlives the connection it came on, since look-ups and calls still refer to it.
    // With from and via cleared, resolve() finishes it without a reply.
    for (Command* cmd : commands) {
        if (cmd->from == c)
            cmd->from = nullptr;
        if (cmd->via == c)
            cmd->via = nullptr;
    }
    if (c == ring_from) {
        log("the call from %s stopped ringing: its link was lost", c->key.c_str());
        ring_from = nullptr;
        av_destroy(ring_join);
        ring_join = nullptr;
    }
    if (c->cmd) {
        Command* cmd = c->cmd;
        c->cmd = nullptr;
        std::string why = c->doom_why.empty() ? "the link was lost" : c->doom_why;
        resolve(cmd, c->slot, "cannot reach the manager at " + c->mgraddr + ": " + why,
                ST_UNREACHABLE);
    }
    if (!c->peer && !c->appname.empty()) {
        log("application %s went away", c->appname.c_str());
        c->appname.clear();
        // The last application to go takes the participant out of the call. While others remain,
        // only the capabilities that nobody else announced are withdrawn, and the hub is told if
        // there were such.
        if (!find_app(nullptr))
            member_leave();
        else if (withdraw_caps(c) && in_conf)
            member_ready();
    }
    if (c == hub_link) {
        log("lost the conference's hub");
        hub_link = nullptr;
        // The swap empties asked before any command is resolved, so no ticket of the lost hub
        // remains in it.
        std::map<int, Asked> lost;
        lost.swap(asked);
        for (auto& a : lost)
            resolve(a.second.cmd, a.second.slot, "lost the conference's hub", ST_FAILED);
        // This writes a general note, which the next line replaces with the one about the lost
        // link, so the order matters.
        member_end(MR_LEFT, "");
        note = "the link to the call's hub was lost";
    }
    if (is_hub)
        for (Part* p : parts)
            if (p->link == c) {
                p->link = nullptr;
                hub_settle(p, "lost the link to " + p->key + " before it answered", ST_UNREACHABLE);
                // hub_remove() changes parts, which is why the loop stops right after it; a link
                // stands for one participant at most.
                hub_remove(p->key, false);
                break;
            }
}

void Manager::local_send(Conn* c, Msg* m)
{
    // A send that fails only marks the connection, because send_app() walks conns while it calls
    // this. One cause is a reader that has stopped, so that the queue set up in settle() is full.
    if (c->net && !c->doomed && m->send(c->net) != 0)
        doom(c, "it cannot take what is sent to it (more than " +
                    std::to_string(PeerLink::kMaxQueued) + " bytes wait, or it is gone)");
}

bool Manager::wants_output(Conn* c)
{
    Stream* s = c->net ? stream_of(c->net) : nullptr;
    return s && s->pending() > 0;
}

// With a null name any registered application matches, which is how callers ask whether there is
// one at all. A connection has an appname only after M_REGISTER or M_ATTACH, so plain command
// connections do not count.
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
    // AT_NAME carries the login here as well; the display name goes to the hub beside this list,
    // in member_ready(). AT_USTATUS reflects in_conf at the moment of the call.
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
        int pid = m->find_int(AT_PID, -1);
        // An attaching program names only its process: one this manager
        // started is known by it, any other is the video program.
        auto child = children.find(pid);
        // If start_family() noted process 4711 under some program, an M_ATTACH with pid 4711 and
        // no name gets that program's name. The marks in unheard and spawned are cleared, so that
        // a later absence is logged again and the program may be started again without delay.
        c->appname = name ? name : child != children.end() ? child->second : kVideoName;
        unheard.erase(c->appname);
        spawned.erase(c->appname);
        if (pid > 0)
            log("application %s registered, process %d", c->appname.c_str(), pid);
        else
            log("application %s registered", c->appname.c_str());
        // The reply comes before anything about the call: an application learns who it is first,
        // and then, if a call runs, gets M_STARTED and the participants met so far.
        Msg reply(M_REGISTER);
        user_desc(&reply, in_conf ? c_utype : U_UNDEFINE);
        local_send(c, &reply);
        // One that comes into a running call hears what the others heard
        // when it began; they are not told it began again.
        if (in_conf)
            member_started(c);
        return;
    }
    case M_SET_CAPS:
        // Each application announces its own part (AT_VCAPS, AT_ACAPS):
        // one that comes later must not take another's away.
        for (const Attribute* a = m->find_list(AT_CAPS); a; a = a->next)
            if (std::find(c->cap_ids.begin(), c->cap_ids.end(), a->id) == c->cap_ids.end())
                c->cap_ids.push_back(a->id);
        // Announcing the same numbers again changes nothing and costs the others no message.
        // Outside a call the merged list is only kept, and member_take() empties it when one
        // begins.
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
        // route takes the list over, so inner lets go of it on the next line: a list belongs to
        // one message at a time.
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

// What a message may do depends on the link it comes on: news of the call counts only from
// hub_link, a participant's words only on a link that hub_part_of() knows, and MM_REJOIN only on a
// link the other side opened.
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
            // A key that is set already means a second greeting, which ends the link, so a
            // participant cannot change its name half way. prove() is not asked then and why is
            // still empty, hence the text below.
            if (!c->key.empty() || !prove(c, who, why)) {
                doom(c, why.empty() ? "a second greeting" : why);
                return;
            }
        }
        const char* a = m->find_string(AT_MM_MGRADDR);
        // The side that was called answers with its own greeting and does no more. A key met for
        // the first time is not pinned yet, as nobody here has agreed to the call; member_take()
        // does that.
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
        // The greeting of the manager we called ends the wait begun in dial(). A link opened to go
        // back asks with MM_REJOIN; one opened to call somebody hands its command and slot to
        // hub_admit(), where they wait for the callee's answer.
        if (c->rejoin) {
            Msg back(MM_REJOIN);
            back.add(AT_SESSID1, AT_INTEGER, static_cast<int>(back_id1), AT_SESSID2, AT_INTEGER,
                     static_cast<int>(back_id2), 0);
            peer_send(c, &back);
            return;
        }
        if (Command* cmd = c->cmd) {
            c->cmd = nullptr;
            hub_admit(c, c->utype, cmd, c->slot);
        }
        return;
    }
    case MM_JOIN:
        if (!c->link->outgoing()) {
            member_join(c, m);
        } else if (c->rejoin && c->cmd && !in_conf && !ring_from) {
            // The call this participant asked to go back to.
            Command* k = c->cmd;
            // The command is taken off the link first, so that a link lost from now on does not
            // resolve it a second time.
            c->cmd = nullptr;
            c->rejoin = false;
            member_take(c, m->m_list);
            resolve(k, c->slot,
                    "back in conference " + std::to_string(s_id1) + "/" + std::to_string(s_id2),
                    ST_OK);
        }
        return;
    case MM_REJOIN: {
        // Only one who left this call may come back, on the certificate it
        // was pinned to.
        bool same = static_cast<uint32_t>(m->find_int(AT_SESSID1, 0)) == s_id1 &&
                    static_cast<uint32_t>(m->find_int(AT_SESSID2, 0)) == s_id2;
        // departed holds only those who took the call and then left or lost their link, so one who
        // was removed is refused here. fresh rules out a certificate met for the first time, and
        // both session numbers must match, or a new call would take in someone from an old one.
        if (!is_hub || c->link->outgoing() || c->fresh || !same || !departed.count(c->key) ||
            hub_find(c->key)) {
            Msg no(MM_ANSWER);
            no.add(AT_TEXT, AT_STRING, "that call is over, or never had this participant",
                   AT_MM_STATUS, AT_INTEGER, ST_FAILED, 0);
            peer_send(c, &no);
            return;
        }
        departed.erase(c->key);
        log("%s comes back to the call", c->key.c_str());
        hub_admit(c, U_LATE_JOINER, nullptr, 0);
        return;
    }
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
            // Cleared before member_end(), so that the later closing of this link is not taken for
            // the loss of the hub in drop_conn().
            hub_link = nullptr;
            member_end(m->find_int(AT_MM_REASON, MR_LEFT), tame(who, 200));
        }
        // Refused as a second of its login, whether or not the call had
        // come this far: the participant is told why.
        if (m->find_int(AT_MM_REASON, MR_LEFT) == MR_TWIN && !in_conf) {
            note = "a call was refused: " + tame(m->find_string(AT_TEXT), 200);
            log("%s", note.c_str());
        }
        return;
    case MM_ROSTER:
        if (c == hub_link)
            member_roster(m);
        return;
    case MM_ANSWER:
        if (c == hub_link) {
            member_answer(m);
        } else if (c->rejoin && c->cmd) {
            Command* k = c->cmd;
            c->cmd = nullptr;
            resolve(k, c->slot, tame(m->find_string(AT_TEXT), 200), ST_FAILED);
        }
        return;
    case MM_ACCEPT:
        if (Part* p = is_hub ? hub_part_of(c) : nullptr) {
            if (const char* name = m->find_string(AT_NAME))
                p->name = tame(name, 64);
            hub_answered(p);
        }
        return;
    case MM_ADD: {
        // Any member may call someone in; the hub places the call.
        Part* p = is_hub ? hub_part_of(c) : nullptr;
        const char* addr = m->find_string(AT_MM_ARG);
        int ticket = m->find_int(AT_MM_TICKET, 0);
        // One who is still being rung may not bring in others.
        if (!p || !p->answered)
            return;
        if (!addr || strlen(addr) > 256 || c->asking >= static_cast<int>(kMaxAsking)) {
            Msg no(MM_ANSWER);
            no.add(AT_MM_TICKET, AT_INTEGER, ticket, AT_TEXT, AT_STRING,
                   !addr || strlen(addr) > 256 ? "no such participant"
                                               : "too many calls wait for the hub already",
                   AT_MM_STATUS, AT_INTEGER, ST_FAILED, 0);
            peer_send(c, &no);
            return;
        }
        log("%s calls in %s", p->key.c_str(), tame(addr, 256).c_str());
        Command* k = new Command;
        k->via = c;
        k->ticket = ticket;
        ++c->asking;
        commands.push_back(k);
        // The handler holds a count of its own: hub_add() may resolve its slot at once, and the
        // command would then be finished and deleted while still in use here. The resolve() below,
        // with a slot that does not exist, gives the count back.
        ++k->waiting;
        hub_add(addr, U_LATE_JOINER, k);
        resolve(k, k->lines.size(), "", 0);
        return;
    }
    // What a member says counts only on the link the hub itself opened to
    // it, and for the participant that link proved to be.
    case MM_READY:
        if (Part* p = is_hub ? hub_part_of(c) : nullptr) {
            // A member that is ready has taken the call.
            if (const char* name = m->find_string(AT_NAME))
                p->name = tame(name, 64);
            hub_answered(p);
            hub_ready(p->key, m->find_list(AT_USER), m->find_list(AT_CAPS));
        }
        return;
    case MM_ROUTE:
        if (is_hub && hub_part_of(c))
            hub_route(m, hub_part_of(c)->key);
        return;
    case MM_LEAVE:
        if (Part* p = is_hub ? hub_part_of(c) : nullptr) {
            // The same message serves two moments: before the answer it is a refusal with a reason
            // for the caller, afterwards it means that the participant leaves.
            if (!p->answered)
                hub_declined(p, m);
            else
                hub_remove(p->key, false);
        }
        return;
    default:
        log("unknown manager message %d: dropped", type);
        return;
    }
}

// Decides who the other side is, and sets key and fresh only on success. A pinned certificate wins
// over the claimed name; a claimed key pinned to another certificate is refused; an unknown key is
// accepted as fresh if it fits the address the link comes from. Otherwise why says what was wrong.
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
        // Only for a call this hub made itself: anyone may claim a key
        // when it calls us.
        Part* twin = is_hub && c->link->outgoing() ? hub_find(claimed) : nullptr;
        if (twin && twin->link) {
            // Another manager speaks for a participant of the call: two
            // of one login on one host. Both are told.
            why = "two participants with one login on one host: " + claimed +
                  " takes part already (give the other its own login: lumeno -d -l LOGIN)";
            Msg no(MM_END);
            no.add(AT_MM_REASON, AT_INTEGER, MR_TWIN, AT_TEXT, AT_STRING, why.c_str(), 0);
            peer_send(c, &no);
            c->link->pump();
            // Ticket 0 marks a notice rather than an answer; member_answer() keeps it apart, and
            // the list command shows it.
            Msg notice(MM_ANSWER);
            notice.add(AT_MM_TICKET, AT_INTEGER, 0, AT_TEXT, AT_STRING, why.c_str(), AT_MM_STATUS,
                       AT_INTEGER, ST_FAILED, 0);
            peer_send(twin->link, &notice);
        } else {
            why = known.changed(claimed, fp, line);
        }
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
    // Called after the greeting of a manager we called, or when a call is taken, and does nothing
    // for a name known before. fresh is cleared even if the file cannot be written; the link goes
    // on, and the next contact is a first one again.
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
    // The words always and never decide alone. Otherwise the caller must be in a list file: for
    // list:/tmp/friends that is /tmp/friends, the text after the five characters of the prefix,
    // and without the prefix it is the file accept in the configuration directory. With known, a
    // caller whose certificate was pinned earlier passes as well.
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
    // No link means that this manager is the hub and hub_self() is bringing in its own user: the
    // trust setting, the ringing and the busy check are for calls from others.
    if (!hub) {
        member_take(nullptr, m->m_list);
        return;
    }
    std::string why;
    if (in_conf || ring_from) {
        member_refuse(hub, MR_BUSY, "this participant is in a conference");
        return;
    }
    // Whose calls may ring at all is the trust setting's; how one that may
    // is answered, the answer setting's.
    if (!consents(hub, why)) {
        member_refuse(hub, MR_DECLINED, why);
        return;
    }
    // A person at the window answers; without one, the setting does.
    auto win = std::find_if(conns.begin(), conns.end(),
                            [](Conn* w) { return w->window && w->net && !w->doomed; });
    // An open window makes a call that passed consents() ring, even with the answer setting never.
    // Without a window, ask rings, never refuses, and another value takes the call at once.
    bool ask = opt.answer == "ask" || win != conns.end();
    if (opt.answer == "never" && !ask) {
        member_refuse(hub, MR_DECLINED, "this participant takes no calls");
        return;
    }
    if (ask) {
        ring_from = hub;
        av_destroy(ring_join);
        // The message is gone when its handler returns, so the offer is copied and kept until
        // accept, decline, the time-out or a lost link settles it.
        ring_join = av_cp(m->m_list);
        ring_for = win != conns.end() ? (*win)->ring_s : opt.ring_s;
        ring_until = sockops::now_ms() + ring_for * 1000LL;
        ring_name = tame(m->find_string(AT_NAME), 64);
        log("%s is calling: lumeno accept or lumeno decline", hub->key.c_str());
        return;
    }
    member_take(hub, m->m_list);
}

void Manager::member_refuse(Conn* hub, int reason, const std::string& why)
{
    log("a call from %s declined: %s", hub ? hub->key.c_str() : "here", why.c_str());
    // Only the call that rings is cleared: a second caller refused as busy must leave the first
    // one ringing.
    if (hub == ring_from) {
        ring_from = nullptr;
        av_destroy(ring_join);
        ring_join = nullptr;
    }
    if (!hub)
        return;
    Msg no(MM_LEAVE);
    no.add(AT_USERID, AT_STRING, my_key().c_str(), AT_MM_REASON, AT_INTEGER, reason, AT_TEXT,
           AT_STRING, why.c_str(), 0);
    peer_send(hub, &no);
}

// Takes a call, with hub null when this manager is the hub itself. The state is set from the offer
// before the registry, the applications and the programs are told, since member_started() sends
// these very values.
void Manager::member_take(Conn* hub, Attribute* join)
{
    if (hub == ring_from)
        ring_from = nullptr;
    if (hub) {
        pin(hub);
        Msg yes(MM_ACCEPT);
        yes.add(AT_NAME, AT_STRING, opt.name.c_str(), 0);
        peer_send(hub, &yes);
    }
    in_conf = true;
    hub_link = hub;
    note.clear();
    notice.clear();
    roster.clear();
    s_id1 = static_cast<uint32_t>(av_find_int(join, AT_SESSID1, 0));
    s_id2 = static_cast<uint32_t>(av_find_int(join, AT_SESSID2, 0));
    c_ttl = av_find_int(join, AT_TTL, -1);
    c_mode = av_find_int(join, AT_MODE, 0);
    c_utype = av_find_int(join, AT_UTYPE, U_MEMBER);
    c_presenter = av_find_int(join, AT_PRESENTER, 0);
    // The numbers have been copied out above, so an offer kept since it rang can be freed; one
    // that came straight from a message stays with that message.
    if (join == ring_join) {
        ring_join = nullptr;
        av_destroy(join);
    }
    // With no capabilities on record, the next M_SET_CAPS counts as a change even if the numbers
    // are the old ones, and so MM_READY goes to the hub of the new call.
    av_destroy(my_caps);
    my_caps = nullptr;
    forget_others();
    started_sent = false;
    log("joined conference %lu/%lu", s_id1, s_id2);
    can_rejoin = false;
    publish();
    member_started();
    // Programs started here have not registered yet; they get M_STARTED through member_started(c)
    // when they do.
    start_family();
}

void Manager::member_started(Conn* late)
{
    // Without applications nothing is sent and started_sent stays false, so member_end() will not
    // report the end of a call that no application heard of.
    if (!find_app(nullptr))
        return;
    Msg s(M_STARTED);
    s.add(AT_UTYPE, AT_INTEGER, c_utype, AT_PRESENTER, AT_INTEGER, c_presenter, AT_MODE, AT_INTEGER,
          c_mode, AT_SESSID1, AT_INTEGER, static_cast<int>(s_id1), AT_SESSID2, AT_INTEGER,
          static_cast<int>(s_id2), 0);
    if (c_ttl >= 0)
        s.add(AT_TTL, AT_INTEGER, c_ttl, 0);
    started_sent = true;
    if (!late) {
        send_app(&s, nullptr);
        return;
    }
    local_send(late, &s);
    // What the others learned one by one is replayed to the late one. It gets copies, since the
    // stored lists are needed again for the next.
    for (const Other& o : others) {
        Msg a(M_ADDUSER);
        a.add(AT_USER, AT_LIST, av_cp(o.user), AT_CAPS, AT_LIST, av_cp(o.caps), AT_UTYPE,
              AT_INTEGER, c_utype, AT_LEVEL, AT_INTEGER, 2, 0);
        local_send(late, &a);
    }
}

void Manager::forget_others()
{
    for (Other& o : others) {
        av_destroy(o.user);
        av_destroy(o.caps);
    }
    others.clear();
}

void Manager::member_ready()
{
    // Sent again whenever the merged capabilities change: the hub takes the first as this
    // participant's arrival and each later one as a change.
    Msg r(MM_READY);
    user_desc(&r, c_utype);
    r.add(AT_CAPS, AT_LIST, av_cp(my_caps), AT_USERID, AT_STRING, my_key().c_str(), AT_NAME,
          AT_STRING, opt.name.c_str(), 0);
    member_to_hub(&r);
}

bool Manager::merge_caps(Attribute** into, const Attribute* from)
{
    // A first list counts as a change even when it is empty. After that only equal integers count
    // as the same: 1 replaced by 1 changes nothing, 1 by 3 does, and a value that is not an
    // integer is taken as new.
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

bool Manager::withdraw_caps(Conn* gone)
{
    // A capability stays as long as another registered application has announced the same id,
    // whatever value it gave. If two applications announced AT_VCAPS and one goes, the id stays;
    // when the second goes too, it is removed.
    bool changed = false;
    for (int id : gone->cap_ids) {
        bool kept = false;
        for (Conn* c : conns)
            if (c != gone && c->net && !c->peer && !c->appname.empty() &&
                std::find(c->cap_ids.begin(), c->cap_ids.end(), id) != c->cap_ids.end())
                kept = true;
        if (kept)
            continue;
        if (Attribute* a = av_remove(&my_caps, id)) {
            attr_destroy(a);
            changed = true;
        }
    }
    gone->cap_ids.clear();
    return changed;
}

void Manager::member_changecaps(Msg* m)
{
    // The stored list is kept in step with what the applications are told, as one that registers
    // later is given the stored list.
    const char* key = m->find_string(AT_USERID, "");
    for (Other& o : others)
        if (o.key == key) {
            av_destroy(o.caps);
            o.caps = copy_list(m, AT_CAPS);
        }
    Msg c(M_CHGUSER);
    c.add(AT_USERID, AT_STRING, m->find_string(AT_USERID) ?: "", AT_CAPS, AT_LIST,
          copy_list(m, AT_CAPS), 0);
    send_app(&c, nullptr);
}

void Manager::member_adduser(Msg* m)
{
    Attribute* user = m->find_list(AT_USER);
    std::string key =
        std::string(av_find_string(user, AT_LOGIN, "")) + "@" + av_find_string(user, AT_HOST, "");
    auto it =
        std::find_if(others.begin(), others.end(), [&](const Other& o) { return o.key == key; });
    // A key seen before is updated in place. At 256 entries new ones are no longer remembered: the
    // running applications still hear of them, but one that registers later does not.
    if (it == others.end() && others.size() < kMaxListed)
        it = others.insert(others.end(), Other{key});
    if (it != others.end()) {
        av_destroy(it->user);
        av_destroy(it->caps);
        it->user = av_cp(user);
        it->caps = copy_list(m, AT_CAPS);
    }
    Msg a(M_ADDUSER);
    a.add(AT_USER, AT_LIST, copy_list(m, AT_USER), AT_CAPS, AT_LIST, copy_list(m, AT_CAPS),
          AT_UTYPE, AT_INTEGER, c_utype, AT_LEVEL, AT_INTEGER, 2, 0);
    send_app(&a, nullptr);
}

void Manager::member_deluser(const char* key)
{
    for (auto it = others.begin(); it != others.end(); ++it)
        if (it->key == key) {
            av_destroy(it->user);
            av_destroy(it->caps);
            others.erase(it);
            break;
        }
    Msg d(M_DELUSER);
    // With a user id this message means one participant; member_end() and member_leave() send it
    // without one for the whole call.
    d.add(AT_USERID, AT_STRING, key, 0);
    send_app(&d, nullptr);
}

void Manager::member_end(int reason, const std::string& by)
{
    // Does nothing once the participant has left, so an end that arrives after its own leaving
    // changes neither the note nor the way back.
    if (!in_conf)
        return;
    in_conf = false;
    // There is no way back into a call that ended for this participant, unlike one it left itself,
    // for which member_leave() sets this flag.
    can_rejoin = false;
    roster.clear();
    if (reason == MR_REMOVED && !by.empty())
        note = "removed from the call by " + by;
    else if (reason == MR_OVER)
        note = "the call is over: nobody else is left in it";
    else if (reason == MR_REMOVED)
        note = "the call was ended";
    else
        note = "the call ended";
    log("%s", note.c_str());
    publish();
    if (started_sent) {
        Msg d(M_DELUSER);
        send_app(&d, nullptr);
    }
    started_sent = false;
    av_destroy(my_caps);
    my_caps = nullptr;
    forget_others();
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
    // Its applications are out of the call with it.
    if (started_sent) {
        Msg d(M_DELUSER);
        send_app(&d, nullptr);
    }
    // What "join" goes back to.
    can_rejoin = true;
    // Read before hub_link is cleared below. With no link the address is empty, and the join
    // command then looks for the call in this manager.
    back_hub = hub_link ? hub_link->mgraddr : "";
    back_id1 = s_id1;
    back_id2 = s_id2;
    Msg l(MM_LEAVE);
    l.add(AT_USERID, AT_STRING, my_key().c_str(), 0);
    // Needs hub_link, so it comes before the state is cleared. With the hub here it leads straight
    // to hub_remove(), which may end the whole call if just one is left.
    member_to_hub(&l);
    in_conf = false;
    started_sent = false;
    hub_link = nullptr;
    roster.clear();
    forget_others();
    note = "left the call";
    log("left conference %lu/%lu", s_id1, s_id2);
    publish();
}

void Manager::member_to_hub(Msg* m)
{
    // When the hub is this manager, the messages a link would carry become direct calls. With
    // neither a link nor a hub here, the message is dropped.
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
    // The participant without a link is this manager's own user, so the message is handed to the
    // member functions as on_peer() would do at the other end. A new message type for members
    // needs a case here too, or the hub's own user misses it.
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
        member_end(m->find_int(AT_MM_REASON, MR_LEFT), m->find_string(AT_USERID, ""));
        break;
    }
}

Manager::Part* Manager::hub_part_of(Conn* c)
{
    // c must not be null: the hub's own participant has no link and would match.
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
    // The call may have ended while a name was being looked up. Only a link for going back may be
    // opened without a hub here.
    if (!is_hub && !l.back) {
        resolve(l.cmd, l.slot, "no conference runs here", ST_FAILED);
        return;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = to;
    sa.sin_port = htons(static_cast<uint16_t>(l.port));
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int r = fd < 0 ? -1 : ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // The socket does not block, so EINPROGRESS is an ordinary result: the loop sees the
    // connection through, and the greeting queued below goes out then. A failure that shows later
    // reaches the command through drop_conn().
    if (r != 0 && errno != EINPROGRESS) {
        resolve(l.cmd, l.slot, "cannot reach the manager at " + l.addr + ": " + strerror(errno),
                ST_UNREACHABLE);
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
    c->rejoin = l.back;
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
        // Copied and removed before it is acted on, so that each answer is used once and the entry
        // is gone when the command may be deleted.
        Lookup l = *it;
        lookups.erase(it);
        // A look-up with a login came from place_call(), and the address is where to ask for that
        // person. Without a login it is the host of a manager to be dialled.
        if (!l.login.empty() && a.found) {
            char t[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &a.addr, t, sizeof t);
            find_person(l.login, t, l.cmd, l.slot);
        } else if (!l.login.empty())
            resolve(l.cmd, l.slot, a.why, ST_UNREACHABLE);
        else if (a.found)
            dial(l, a.addr);
        else
            resolve(l.cmd, l.slot, "cannot reach the manager at " + l.addr + ": " + a.why,
                    ST_UNREACHABLE);
    }
}

// Reports one finished step of a command: slot is the line it fills, and waiting counts the steps
// still open. The last one sends the reply and deletes cmd, so a caller may use it afterwards only
// while it holds a count of its own. A start with two peers counts 3, one for the handler and one
// for each peer.
void Manager::resolve(Command* cmd, size_t slot, const std::string& line, int status)
{
    // A slot past the end writes no line; handlers use that to give back their own count.
    if (slot < cmd->lines.size())
        cmd->lines[slot] = line;
    // The first line that failed gives the command its status.
    if (status && !cmd->status)
        cmd->status = status;
    if (--cmd->waiting > 0)
        return;
    std::string out = cmd->head;
    for (const std::string& l : cmd->lines)
        if (!l.empty())
            out += l + "\n";
    // A call that nobody it rang took is not left running with one alone.
    bool alone =
        is_hub && cmd->calls && parts.size() == 1 && !parts[0]->link && commands.size() == 1;
    // commands still holds this command, so a size of 1 means that no other could bring someone
    // in. The one left must be the hub's own user, who has no link. hub_end() itself waits until
    // cmd is deleted.
    if (alone)
        out += "nobody else is in the call: it is over\n";
    if (cmd->from && cmd->from->net) {
        Msg r(MA_REPLY);
        r.add(AT_TEXT, AT_STRING, out.c_str(), AT_MM_STATUS, AT_INTEGER, cmd->status, 0);
        local_send(cmd->from, &r);
    }
    if (cmd->via) {
        Msg r(MM_ANSWER);
        r.add(AT_MM_TICKET, AT_INTEGER, cmd->ticket, AT_TEXT, AT_STRING, out.c_str(), AT_MM_STATUS,
              AT_INTEGER, cmd->status, 0);
        peer_send(cmd->via, &r);
        --cmd->via->asking;
    }
    for (Part* p : parts)
        if (p->cmd == cmd)
            p->cmd = nullptr;
    commands.erase(std::find(commands.begin(), commands.end(), cmd));
    delete cmd;
    if (alone)
        hub_end(MR_OVER);
}

void Manager::hub_start(const std::vector<std::string>& args, Command* cmd)
{
    if (in_conf || is_hub) {
        cmd->head = "already in a conference";
        cmd->status = 1;
        return;
    }
    std::random_device rd;
    // id2 lies between 1025 and 8024, as the remainder runs from 0 to 6999. The option -i 5:2000
    // replaces both numbers.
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
        } else if (a != "-alone") {
            peers.push_back(a);
        }
    }
    is_hub = true;
    departed.clear();
    // Kept to 32 bits, because the numbers travel as integer attributes and are compared as
    // uint32_t when someone comes back.
    s_id1 = id1 & 0xffffffffUL;
    s_id2 = id2 & 0xffffffffUL;
    c_ttl = ttl;
    c_mode = mode;
    // The hub's own user joins first, which sets up the member side through hub_send(), so the
    // roster has someone in it before anyone is called.
    hub_self();
    cmd->head = "conference " + std::to_string(s_id1) + "/" + std::to_string(s_id2) + " started\n";
    for (const std::string& p : peers)
        hub_add(p, U_CONFEREE, cmd);
    hub_roster();
}

void Manager::hub_add(const std::string& addr, int utype, Command* cmd)
{
    // Takes a line and a count on the command before anything can fail. From here each way out
    // either resolves that slot or leaves it to a link, a participant or a look-up that will.
    size_t slot = cmd->lines.size();
    cmd->lines.emplace_back();
    ++cmd->waiting;
    cmd->calls = true;
    if (!is_hub) {
        resolve(cmd, slot, "no conference runs here", ST_FAILED);
        return;
    }
    if (Conn* c = reusable(addr)) {
        hub_admit(c, utype, cmd, slot);
        return;
    }
    size_t slash = addr.rfind('/');
    char* end = nullptr;
    long port = slash == std::string::npos ? 0 : strtol(addr.c_str() + slash + 1, &end, 10);
    if (slash == 0 || port < 1 || port > 65535 || *end) {
        resolve(cmd, slot, "cannot reach the manager at " + addr + ": an address is host/port",
                ST_USAGE);
        return;
    }
    Lookup l{0, cmd, slot, utype, addr, static_cast<int>(port), "", false};
    std::string h = addr.substr(0, slash);
    in_addr a{};
    if (inet_pton(AF_INET, h.c_str(), &a) == 1) {
        dial(l, a);
        return;
    }
    // A name is looked up off the loop: a resolver that does not answer
    // would hold every link and command meanwhile.
    std::string why;
    // A ticket of 0 means that the question was not taken; no answer would come for it, so the
    // slot is resolved at once.
    l.ticket = resolver.ask(h, why);
    if (!l.ticket) {
        resolve(cmd, slot, "cannot reach the manager at " + addr + ": " + why, ST_UNREACHABLE);
        return;
    }
    lookups.push_back(l);
}

void Manager::hub_admit(Conn* c, int utype, Command* cmd, size_t slot)
{
    // Checked here and not when dialling, since only the greeting tells who answers at an address:
    // two addresses can lead to one participant. cmd is null for someone who comes back, as no
    // command waits for that.
    if (!is_hub || hub_find(c->key)) {
        if (cmd)
            resolve(cmd, slot, is_hub ? c->key + " already takes part" : "no conference runs here",
                    ST_FAILED);
        return;
    }
    Part* p = new Part;
    p->key = c->key;
    p->link = c;
    p->utype = utype;
    p->mgraddr = c->mgraddr;
    // The command waits for the callee's answer.
    p->cmd = cmd;
    p->slot = slot;
    // The ringing is timed from here, after the greeting; periodic() adds kRingBoundMs to it.
    p->rang = sockops::now_ms();
    parts.push_back(p);
    Msg j(MM_JOIN);
    join_of(&j, utype, 0);
    hub_send(p, &j);
    hub_roster();
}

void Manager::join_of(Msg* j, int utype, int presenter)
{
    j->add(AT_SESSID1, AT_INTEGER, static_cast<int>(s_id1), AT_SESSID2, AT_INTEGER,
           static_cast<int>(s_id2), AT_MODE, AT_INTEGER, c_mode, AT_UTYPE, AT_INTEGER, utype,
           AT_PRESENTER, AT_INTEGER, presenter, AT_NAME, AT_STRING, opt.name.c_str(), 0);
    // A call without a ttl sends no AT_TTL, and member_take() then falls back to -1, the same
    // value that means none here.
    if (c_ttl >= 0)
        j->add(AT_TTL, AT_INTEGER, c_ttl, 0);
}

void Manager::hub_self()
{
    // answered is set at once, as the hub's own user does not ring; ready still waits for the
    // capabilities of the applications. The join command uses this too, to bring the user back
    // into a call that went on here.
    Part* self = new Part;
    self->key = my_key();
    self->utype = U_INITIATOR;
    self->mgraddr = mgr_addr();
    self->name = opt.name;
    self->answered = true;
    parts.push_back(self);
    Msg j(MM_JOIN);
    join_of(&j, U_INITIATOR, c_mode == CONF_ONEWAY ? 1 : 0);
    hub_send(self, &j);
}

void Manager::hub_settle(Part* p, const std::string& line, int status)
{
    // Answers the command that waits for this participant, at most once: its pointer is cleared
    // first, so a later event finds none.
    Command* cmd = p->cmd;
    if (!cmd)
        return;
    p->cmd = nullptr;
    resolve(cmd, p->slot, line, status);
}

void Manager::hub_answered(Part* p)
{
    // MM_ACCEPT and MM_READY both lead here, and whichever comes first counts.
    if (p->answered)
        return;
    p->answered = true;
    log("%s took the call", p->key.c_str());
    hub_settle(p, "added " + p->key + ": accepted", ST_OK);
    hub_roster();
}

void Manager::hub_declined(Part* p, Msg* m)
{
    int reason = m->find_int(AT_MM_REASON, MR_DECLINED);
    std::string why = tame(m->find_string(AT_TEXT), 200);
    std::string tail = why.empty() ? "" : " (" + why + ")";
    log("%s declined the call%s", p->key.c_str(), tail.c_str());
    if (reason == MR_BUSY)
        hub_settle(p, p->key + " is busy in another call", ST_BUSY);
    else if (reason == MR_NOANSWER)
        hub_settle(p, "no answer from " + p->key + tail, ST_NOANSWER);
    else
        hub_settle(p, p->key + " declined the call" + tail, ST_DECLINED);
    // The command has its line already, so hub_remove() does not give it the general one about a
    // call that ended unanswered.
    hub_remove(p->key, false);
}

void Manager::hub_roster()
{
    Msg r(MM_ROSTER);
    for (Part* p : parts) {
        // A called participant shows MS_RINGING until it takes the call, then MS_JOINING until its
        // first MM_READY, then MS_READY.
        int state = !p->answered ? MS_RINGING : p->ready ? MS_READY : MS_JOINING;
        r.add(AT_MM_PART, AT_LIST,
              av_create(AT_USERID, AT_STRING, p->key.c_str(), AT_MM_STATE, AT_INTEGER, state,
                        AT_MM_MGRADDR, AT_STRING, p->mgraddr.c_str(), AT_NAME, AT_STRING,
                        p->name.c_str(), AT_MM_MEDIA, AT_INTEGER, media_of(p), 0),
              0);
    }
    // Those still ringing are not told who takes part, and the hub's own user needs no message, as
    // roster_text() reads parts directly.
    for (Part* p : parts)
        if (p->link && p->answered)
            peer_send(p->link, &r);
}

void Manager::hub_ready(const std::string& key, Attribute* desc, Attribute* caps)
{
    Part* p = hub_find(key);
    if (!p || !desc)
        return;
    // Taken before the new capabilities are stored, so that a later announcement sends a roster
    // only if what the roster shows has changed.
    int media = media_of(p);
    av_destroy(p->desc);
    av_destroy(p->caps);
    p->desc = av_cp(desc);
    p->caps = av_cp(caps);
    bool was = p->ready;
    p->ready = true;
    if (was) {
        if (media_of(p) != media)
            hub_roster();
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
    hub_roster();
    // Introduces both ways: if A and B are ready and C becomes so, C hears of A and B, and each of
    // them hears of C. Those not ready are skipped, as they get the same when their own first
    // MM_READY comes.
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
    if (Part* p = hub_find(from))
        hub_media(p, inner);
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

int Manager::media_of(const Part* p)
{
    // The two flags have opposite senses: audio is reported when muted, video when it is being
    // sent. A ready participant with the lowest bit of AT_VCAPS set gives MD_VIDEO with nothing
    // muted, and MD_AUDIO_MUTED with both muted.
    bool sends = p->ready && (av_find_int(p->caps, AT_VCAPS, 0) & 1);
    return (p->muted & MD_AUDIO_MUTED) | (sends && !(p->muted & MD_VIDEO_MUTED) ? MD_VIDEO : 0);
}

void Manager::hub_media(Part* p, const Attribute* inner)
{
    // The hub learns this state by reading the control messages that pass through it. A roster
    // goes out only if a flag really changed, so a repeated mute costs nothing.
    if (av_find_int(inner, AT_MSGTYPE, 0) != M_DATA)
        return;
    int was = p->muted;
    switch (av_find_int(inner, AT_VCTLMSG, 0)) {
    case CODE_AUDIO_OFF:
    case CODE_AUDIO_MUTED:
        p->muted |= MD_AUDIO_MUTED;
        break;
    case CODE_AUDIO_ON:
    case CODE_AUDIO_RESUMED:
        p->muted &= ~MD_AUDIO_MUTED;
        break;
    case CODE_VIDEO_MUTED:
        p->muted |= MD_VIDEO_MUTED;
        break;
    case CODE_VIDEO_RESUMED:
        p->muted &= ~MD_VIDEO_MUTED;
        break;
    }
    // The video program tells its own audio program the same way.
    int a = av_find_int(inner, AT_ACTLMSG, 0);
    // Only off and on are looked at in this field; the muted and resumed codes are taken from
    // AT_VCTLMSG alone.
    if (a == CODE_AUDIO_OFF)
        p->muted |= MD_AUDIO_MUTED;
    else if (a == CODE_AUDIO_ON)
        p->muted &= ~MD_AUDIO_MUTED;
    if (p->muted != was)
        hub_roster();
}

// With tell_it the participant itself gets MM_END, for an end that is not its own doing, and by
// names who removed it. The others hear of it only if it was ready, since before that they were
// not told that it was there.
void Manager::hub_remove(const std::string& key, bool tell_it, const std::string& by)
{
    auto it = std::find_if(parts.begin(), parts.end(), [&](Part* p) { return p->key == key; });
    if (it == parts.end())
        return;
    Part* p = *it;
    // Done before p leaves parts: with p erased first, resolve() could find one participant alone
    // and end the call in the middle of this removal.
    hub_settle(p, "the call to " + key + " ended before it was answered", ST_FAILED);
    parts.erase(it);
    if (tell_it) {
        Msg e(MM_END);
        e.add(AT_MM_REASON, AT_INTEGER, by.empty() ? MR_LEFT : MR_REMOVED, 0);
        if (!by.empty())
            e.add(AT_USERID, AT_STRING, by.c_str(), 0);
        hub_send(p, &e);
    }
    if (p->ready)
        for (Part* q : parts)
            if (q->ready) {
                Msg d(MM_DELUSER);
                d.add(AT_USERID, AT_STRING, key.c_str(), 0);
                hub_send(q, &d);
            }
    // Only one who took the call and then went without being removed may come back with MM_REJOIN.
    if (by.empty() && !tell_it && p->answered)
        departed.insert(key);
    if (by.empty())
        log("%s left the conference", key.c_str());
    else
        log("%s was removed from the conference by %s", key.c_str(), by.c_str());
    bool was_in = p->answered;
    av_destroy(p->desc);
    av_destroy(p->caps);
    // key may refer to p->key itself, as it does when on_peer() calls this, so it must not be used
    // after this line.
    delete p;
    if (parts.empty()) {
        is_hub = false;
        departed.clear();
        log("conference %lu/%lu ended: nobody is left", s_id1, s_id2);
        return;
    }
    // A call of one is over for that one, unless more may still come.
    if (parts.size() == 1 && !parts[0]->cmd && (was_in || commands.empty())) {
        hub_end(MR_OVER);
        return;
    }
    hub_roster();
}

void Manager::hub_end(int reason, const std::string& by)
{
    // parts is emptied before anyone is told: hub_settle() and hub_send() lead back into this
    // class, and resolve() could otherwise see a call with one participant and end it again.
    std::vector<Part*> all;
    all.swap(parts);
    for (Part* p : all) {
        hub_settle(p, "the call ended before " + p->key + " answered", ST_FAILED);
        Msg e(MM_END);
        e.add(AT_MM_REASON, AT_INTEGER, reason, 0);
        if (!by.empty())
            e.add(AT_USERID, AT_STRING, by.c_str(), 0);
        hub_send(p, &e);
        av_destroy(p->desc);
        av_destroy(p->caps);
        delete p;
    }
    is_hub = false;
    departed.clear();
    log("conference %lu/%lu ended", s_id1, s_id2);
}

void Manager::member_roster(Msg* m)
{
    // Built aside and swapped in whole, since a roster replaces the one before it. An entry that
    // fails the test is left out and counted, and the others still stand.
    std::vector<Listed> got;
    size_t bad = 0;
    for (Attribute* a = m->m_list; a; a = a->next) {
        if (a->id != AT_MM_PART || a->value.type != AT_LIST)
            continue;
        const Attribute* e = a->value.v.l;
        const char* key = av_find_string(e, AT_USERID);
        const char* where = av_find_string(e, AT_MM_MGRADDR, "");
        int state = av_find_int(e, AT_MM_STATE, -1);
        if (!key || !valid_key(key) || state < MS_RINGING || state > MS_READY ||
            strlen(where) > 64 || got.size() >= kMaxListed) {
            ++bad;
            continue;
        }
        got.push_back({key, state, tame(where, 64), tame(av_find_string(e, AT_NAME, ""), 64),
                       av_find_int(e, AT_MM_MEDIA, 0) & (MD_VIDEO | MD_AUDIO_MUTED)});
    }
    if (bad)
        log("the hub's roster had %zu entries that are no participant's: left out", bad);
    roster.swap(got);
}

void Manager::member_answer(Msg* m)
{
    int ticket = m->find_int(AT_MM_TICKET, 0);
    if (ticket == 0) {
        // Not an answer: a notice from the hub for this participant.
        notice = tame(m->find_string(AT_TEXT), 200);
        log("the call's hub says: %s", notice.c_str());
        return;
    }
    auto it = asked.find(ticket);
    if (it == asked.end())
        return;
    Asked a = it->second;
    asked.erase(it);
    // The hub's number becomes the status of the user's command, so one outside the known range is
    // turned into ST_FAILED.
    int status = m->find_int(AT_MM_STATUS, ST_FAILED);
    if (status < ST_OK || status > ST_UNREACHABLE)
        status = ST_FAILED;
    // Lines for the user's terminal: no escapes of another manager's.
    std::string text;
    for (const char* t = m->find_string(AT_TEXT, ""); *t && text.size() < kMaxText; ++t)
        text += (static_cast<unsigned char>(*t) < ' ' && *t != '\n') || *t == 0x7f ? '?' : *t;
    // Line breaks inside the text stay, as the hub may answer with several lines; those at the end
    // go, since resolve() adds one.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    resolve(a.cmd, a.slot, text, status);
}

std::string Manager::roster_text()
{
    // The hub reads its own parts, while a member shows the last roster it was sent. In both, this
    // manager's own user is shown as "here".
    std::vector<Listed> all;
    if (is_hub) {
        for (Part* p : parts) {
            int state = !p->answered ? MS_RINGING : p->ready ? MS_READY : MS_JOINING;
            all.push_back({p->key, state, p->link ? p->mgraddr : "here", p->name, media_of(p)});
        }
    } else {
        all = roster;
        for (Listed& l : all)
            if (l.key == my_key())
                l.where = "here";
    }
    // "  KEY STATE WHERE[ sending video][ audio muted][ (NAME)]": the
    // window reads it too.
    std::string out;
    for (const Listed& l : all)
        out += "  " + l.key + " " + state_name(l.state) + " " + l.where +
               (l.media & MD_VIDEO ? " sending video" : "") +
               (l.media & MD_AUDIO_MUTED ? " audio muted" : "") +
               (l.name.empty() ? "" : " (" + l.name + ")") + "\n";
    return out;
}

// People by name ---------------------------------------------------

void Manager::publish()
{
    // What the posted job needs is copied first, because it runs off the loop while the members
    // may change. Each change of in_conf is followed by a call of this, so that a look-up shows
    // free or in a call.
    std::string login = opt.login, key = my_key(), name = opt.name, addr = mgr_addr();
    bool busy = in_conf;
    // In order: the last state published is the one that stays.
    reg.post_ordered(
        [=] {
            unsigned long lo = htonl(INADDR_LOOPBACK);
            Attribute* k = directory_key(login);
            Attribute* v = directory_value(key, name, addr, busy);
            registry_setp_within(&lo, getpid(), k, v, 3000);
            av_destroy(k);
            av_destroy(v);
        },
        [] {});
}

void Manager::place_call(const std::string& who, Command* cmd)
{
    if (who.find('/') != std::string::npos) {
        call_addr(who, cmd, true);
        return;
    }
    size_t slot = cmd->lines.size();
    cmd->lines.emplace_back();
    ++cmd->waiting;
    size_t at = who.find('@');
    std::string login = who.substr(0, at);
    std::string h = at == std::string::npos ? "" : who.substr(at + 1);
    // A login followed by an at sign and nothing else is refused rather than taken as a search
    // everywhere. A host name can be at most 253 characters long.
    if (!valid_login(login) || (at != std::string::npos && (h.empty() || h.size() > 253))) {
        resolve(cmd, slot,
                "no such participant " + tame(who.c_str(), 100) +
                    ": call login, login@host or host/port",
                ST_USAGE);
        return;
    }
    in_addr a{};
    if (h.empty() || inet_pton(AF_INET, h.c_str(), &a) == 1) {
        find_person(login, h, cmd, slot);
        return;
    }
    std::string why;
    Lookup l{0, cmd, slot, 0, h, 0, login, false};
    l.ticket = resolver.ask(h, why);
    if (!l.ticket) {
        resolve(cmd, slot, why, ST_UNREACHABLE);
        return;
    }
    lookups.push_back(l);
}

void Manager::find_person(const std::string& login, const std::string& addr, Command* cmd,
                          size_t slot)
{
    // The first function runs off the loop and writes to found; the second, run by reg.deliver(),
    // reads it, and the shared pointer keeps it alive for both. Only the second one touches the
    // manager and the command.
    auto found = std::make_shared<Found>();
    std::string self = my_key();
    // The command waits for its slot: it outlives the look-up.
    reg.post([=] { *found = directory_find(login, addr, self); },
             [=] {
                 if (found->status) {
                     resolve(cmd, slot, found->line, found->status);
                     return;
                 }
                 log("%s is at %s", found->line.c_str(), found->mgraddr.c_str());
                 // call_addr() takes its own count on the command before this slot is given back,
                 // so waiting does not reach 0 between the two steps.
                 call_addr(found->mgraddr, cmd, true);
                 resolve(cmd, slot, "", ST_OK);
             });
}

void Manager::who(Command* cmd)
{
    size_t slot = cmd->lines.size();
    cmd->lines.emplace_back();
    ++cmd->waiting;
    auto text = std::make_shared<std::string>();
    reg.post([=] { *text = directory_who(); },
             [=] {
                 std::string t = *text;
                 // resolve() adds a line break of its own, so those at the end go; an empty
                 // directory gives no line at all.
                 while (!t.empty() && t.back() == '\n')
                     t.pop_back();
                 resolve(cmd, slot, t, ST_OK);
             });
}

void Manager::call_addr(const std::string& addr, Command* cmd, bool start_if_idle)
{
    // A member asks its hub with MM_ADD, a hub calls by itself, and with no call running one is
    // started if start_if_idle allows it. Without that, hub_add() answers that no conference runs
    // here.
    if (in_conf && hub_link) {
        // A member's call goes through the hub, which answers it.
        size_t slot = cmd->lines.size();
        cmd->lines.emplace_back();
        ++cmd->waiting;
        int ticket = ++next_ticket;
        Msg a(MM_ADD);
        a.add(AT_MM_ARG, AT_STRING, addr.c_str(), AT_MM_TICKET, AT_INTEGER, ticket, 0);
        if (!peer_send(hub_link, &a)) {
            resolve(cmd, slot, "lost the conference's hub", ST_FAILED);
            return;
        }
        // The hub's answer is matched by this ticket, and drop_conn() resolves what is still in
        // the table if the hub is lost.
        asked[ticket] = {cmd, slot};
        return;
    }
    if (is_hub || !start_if_idle) {
        hub_add(addr, U_LATE_JOINER, cmd);
        return;
    }
    hub_start({"start", addr}, cmd);
}

void Manager::rejoin(Command* cmd)
{
    size_t slot = cmd->lines.size();
    cmd->lines.emplace_back();
    ++cmd->waiting;
    // Needs a dotted address in back_hub; a host name is refused here rather than looked up.
    size_t slash = back_hub.rfind('/');
    in_addr a{};
    if (slash == std::string::npos ||
        inet_pton(AF_INET, back_hub.substr(0, slash).c_str(), &a) != 1) {
        resolve(cmd, slot, "the call's hub gave no address to go back to", ST_FAILED);
        return;
    }
    // The last field lets dial() go ahead without a hub here. After the greeting comes MM_REJOIN,
    // and then either MM_JOIN, which takes the call, or MM_ANSWER, which says why not.
    Lookup l{0, cmd, slot, U_LATE_JOINER, back_hub, atoi(back_hub.c_str() + slash + 1), "", true};
    dial(l, a);
}

void Manager::start_family()
{
    long long now = sockops::now_ms();
    for (const Options::Program& p : opt.programs) {
        if (p.argv.empty() || find_app(p.app.c_str()))
            continue;
        // One that was just started is on its way to registering.
        auto it = spawned.find(p.app);
        // A program started at 1000 ms that has not registered is not started again before 11000
        // ms. A start that failed waits as long, as the time is noted before the attempt.
        if (it != spawned.end() && now - it->second < kGreetMs)
            continue;
        spawned[p.app] = now;
        std::vector<char*> argv;
        for (const std::string& w : p.argv)
            argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        // A child of ours, so that its attachment, which names only its
        // process, tells which program it is; reaped in periodic().
        pid_t pid = spawn::child(argv.data());
        if (pid > 0) {
            children[pid] = p.app;
            log("started %s for the call", p.argv[0].c_str());
        } else {
            log("cannot start %s for the call", p.argv[0].c_str());
        }
    }
}

// Runs one command from a local connection. Those that may open links or look someone up get a
// Command and are answered later by resolve(); the others fill out and status and are answered at
// the end.
void Manager::on_command(Conn* c, Msg* m)
{
    std::vector<std::string> args;
    for (Attribute* a = m->m_list; a; a = a->next)
        if (a->id == AT_MM_ARG && a->value.type == AT_STRING && a->value.v.s)
            args.push_back(a->value.v.s);
    std::string out;
    int status = ST_OK;
    const std::string cmd = args.empty() ? "" : args[0];
    // A call wants someone to call, or to be asked for alone (to try the
    // programs).
    bool peers_given = false;
    for (size_t i = 1; i < args.size(); ++i) {
        bool opt_word = (args[i] == "-t" || args[i] == "-i" || args[i] == "-m");
        if (opt_word)
            ++i;
        else
            peers_given = true;
    }
    if (cmd == "start" && !peers_given) {
        out = "start wants someone to call: lumeno start host/port ...";
        status = ST_USAGE;
    } else if (cmd == "start" || ((cmd == "add" || cmd == "call") && args.size() == 2) ||
               (cmd == "who" && args.size() == 1)) {
        // Answered once every link it opens has greeted or failed, and
        // every look-up it needs has come back.
        Command* k = new Command;
        k->from = c;
        commands.push_back(k);
        ++k->waiting;
        if (cmd == "start")
            hub_start(args, k);
        else if (cmd == "add")
            call_addr(args[1], k, false);
        else if (cmd == "call")
            place_call(args[1], k);
        else
            who(k);
        // Gives back the handler's own count. If each step was settled at once, this call sends
        // the reply and deletes k.
        resolve(k, k->lines.size(), "", 0);
        return;
    } else if (cmd == "remove" && args.size() == 2) {
        if (!is_hub || !hub_find(args[1])) {
            out = "no participant " + args[1];
            status = ST_FAILED;
        } else {
            // The key given here tells the participant who removed it, and keeps it out of those
            // who may come back.
            hub_remove(args[1], true, my_key());
            out = "removed " + args[1];
        }
    } else if (cmd == "end" && args.size() == 1) {
        if (!is_hub) {
            out = "no conference runs here";
            status = ST_FAILED;
        } else {
            hub_end(MR_REMOVED, my_key());
            out = "ended";
        }
    } else if (cmd == "join" && args.size() == 1) {
        if (in_conf) {
            start_family();
            out =
                "in conference " + std::to_string(s_id1) + "/" + std::to_string(s_id2) + " already";
        } else if (!can_rejoin) {
            out = "no call to go back to";
            status = ST_FAILED;
        } else if (back_hub.empty() && !(is_hub && s_id1 == back_id1 && s_id2 == back_id2)) {
            // With no hub address the call can only be one held here, and both session numbers
            // must be the old ones, since another call may have been started meanwhile.
            out = "the call is over";
            status = ST_FAILED;
        } else if (back_hub.empty()) {
            // Back into the call this manager still holds.
            departed.erase(my_key());
            // Joins as at the start of a call, so the state is set afresh and the applications get
            // M_STARTED again.
            hub_self();
            hub_roster();
            out = "back in conference " + std::to_string(s_id1) + "/" + std::to_string(s_id2);
        } else {
            Command* k = new Command;
            k->from = c;
            commands.push_back(k);
            ++k->waiting;
            rejoin(k);
            resolve(k, k->lines.size(), "", 0);
            return;
        }
    } else if (cmd == "leave" && args.size() == 1) {
        if (!in_conf) {
            out = "not in a call";
            status = ST_FAILED;
        } else {
            out = "left conference " + std::to_string(s_id1) + "/" + std::to_string(s_id2);
            member_leave();
        }
    } else if ((cmd == "accept" || cmd == "decline") && args.size() == 1) {
        if (!ring_from) {
            out = "no call rings here";
            status = ST_FAILED;
        } else if (cmd == "accept") {
            // The text is made first, because member_take() clears ring_from; the same holds for
            // member_refuse() below.
            out = "took the call from " + ring_from->key;
            member_take(ring_from, ring_join);
        } else {
            out = "declined the call from " + ring_from->key;
            member_refuse(ring_from, MR_DECLINED, "the participant declined");
        }
    } else if (cmd == "list" && args.size() == 1) {
        out = "manager " + my_key() + " at " + mgr_addr() + "\n" + "certificate " +
              identity.fingerprint() + "\n";
        std::string id = std::to_string(s_id1) + "/" + std::to_string(s_id2);
        if (is_hub)
            out += "conference " + id + " ttl " + std::to_string(c_ttl) + "\n";
        else if (in_conf)
            out += "member of conference " + id + ", its hub " +
                   (hub_link ? hub_link->key : std::string("?")) + "\n";
        else
            out += "no conference" + (note.empty() ? "" : ": " + note) + "\n";
        out += roster_text();
        if (!notice.empty() && in_conf)
            out += "notice: " + notice + "\n";
        if (ring_from)
            out += (ring_name.empty() ? ring_from->key : ring_name + " (" + ring_from->key + ")") +
                   " is calling: lumeno accept or lumeno decline\n";
        for (Conn* a : conns)
            if (a->net && !a->peer && !a->appname.empty())
                out += "application " + a->appname + "\n";
    } else if (cmd == "window" && args.size() <= 2) {
        // While a window holds this connection, calls ring for a person,
        // for as long as the window's setting says.
        int ring = args.size() == 2 ? atoi(args[1].c_str()) : opt.ring_s;
        // Forty seconds stay below the hub's bound of 45, which leaves time for the callee's own
        // "no answer" to reach the hub before that gives up.
        if (ring < 1 || ring > 40) {
            out = "window takes 1 to 40 seconds of ringing";
            status = ST_USAGE;
        } else {
            c->window = true;
            c->ring_s = ring;
            out = "calls ring in the window for " + std::to_string(ring) + " seconds";
        }
    } else if (cmd == "quit" && args.size() == 1) {
        // Only sets a flag: run() finishes its round, and the reply queued below is flushed on the
        // way out.
        quit = true;
        out = "quitting";
    } else {
        out = "unknown command; lumeno help lists them";
        status = ST_USAGE;
    }
    Msg r(MA_REPLY);
    r.add(AT_TEXT, AT_STRING, out.c_str(), AT_MM_STATUS, AT_INTEGER, status, 0);
    local_send(c, &r);
}
