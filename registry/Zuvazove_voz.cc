// The registry service: keeps the entries local processes publish and
// answers any host's questions about them, over ONC RPC on UDP. Entries
// are changed only through a local stream socket, whose caller the
// kernel names.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <rpc/rpc_com.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "conf/Registry.h"
#include "registry/ProcInfo.h"
#include "registry/RegTable.h"

namespace {

const char kVersion[] = "Zuvazove_voz 2.0.1";

RegTable* g_table = nullptr;
unsigned long g_unique = 0;
volatile sig_atomic_t g_stop = 0;

using namespace regxdr;

bool_t xdr_text(XDR* xdrs, char** s)
{
    return xdr_string(xdrs, s, 256);
}

void on_signal(int)
{
    g_stop = 1;
}

// Who asks. A call on the local socket carries the kernel's word for
// the caller's user and process; a datagram carries only an address, and
// one that rpcbind forwards for another host comes from a local address,
// so a datagram never changes anything.
struct Caller {
    bool local = false;
    uid_t uid = static_cast<uid_t>(-1);
    pid_t pid = 0;
};

SVCXPRT* g_udp = nullptr;

Caller caller_of(SVCXPRT* xprt)
{
    Caller c;
    if (xprt == g_udp)
        return c;
    ucred cr{};
    socklen_t len = sizeof cr;
    if (getsockopt(xprt->xp_fd, SOL_SOCKET, SO_PEERCRED, &cr, &len) != 0 || len != sizeof cr)
        return c;
    c.local = true;
    c.uid = cr.uid;
    c.pid = cr.pid;
    return c;
}

// The pid of an entry must be one of the caller's own processes; pid 0
// names no process, so it would never be pruned, and is root's alone.
bool may_publish(const Caller& c, int pid, unsigned long long* start)
{
    *start = 0;
    if (!c.local || pid < 0)
        return false;
    if (pid == 0)
        return c.uid == 0;
    ProcInfo p;
    if (!proc_info(pid, &p))
        return false;
    *start = p.start;
    return c.uid == 0 || p.ruid == c.uid || p.euid == c.uid;
}

// Stopping and cleaning the whole table.
bool may_manage(const Caller& c)
{
    return c.local && (c.uid == 0 || c.uid == getuid());
}

long long now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Entries of processes that ended go at most a second after, without a
// look at every process on every call.
long long g_last_prune = 0;

void prune_due()
{
    long long now = now_ms();
    if (now - g_last_prune < 1000)
        return;
    g_last_prune = now;
    g_table->prune();
}

// The local socket's connections. A caller makes one call and hangs up;
// one that holds a connection, sends half a record or never reads its
// answers must not keep others out, so connections are few, short and
// serve a few calls each.
enum { MAX_CONNS = 64, MAX_CALLS = 16, IDLE_MS = 10000, MAX_RECORD = 65536 };

struct Conn {
    long long last = 0;
    int calls = 0;
};
std::map<int, Conn> g_conns;

void hang_up(int fd)
{
    // The RPC layer sees the end of the stream and destroys the transport.
    shutdown(fd, SHUT_RDWR);
}

void count_call(SVCXPRT* xprt)
{
    if (xprt == g_udp)
        return;
    Conn& c = g_conns[xprt->xp_fd];
    c.last = now_ms();
    // The call past the last is not answered.
    if (++c.calls > MAX_CALLS)
        hang_up(xprt->xp_fd);
}

template <typename T>
bool get_args(SVCXPRT* xprt, xdrproc_t proc, T* arg)
{
    if (svc_getargs(xprt, proc, reinterpret_cast<char*>(arg)))
        return true;
    svc_freeargs(xprt, proc, reinterpret_cast<char*>(arg));
    svcerr_decode(xprt);
    return false;
}

void reply_bool(SVCXPRT* xprt, bool v)
{
    bool_t r = v ? TRUE : FALSE;
    svc_sendreply(xprt, kBool, reinterpret_cast<char*>(&r));
}

void reply_int(SVCXPRT* xprt, int v)
{
    svc_sendreply(xprt, kInt, reinterpret_cast<char*>(&v));
}

bool set_entry(const Caller& who, const MapEntry& e)
{
    unsigned long long start = 0;
    if (!may_publish(who, e.e_pid, &start))
        return false;
    if (g_table->set(who.uid, e.e_pid, start, e.e_key, e.e_value))
        return true;
    // Room held by processes that ended may be what is missing; a caller
    // that keeps asking past its bounds does not make every call a prune.
    long long now = now_ms();
    if (now - g_last_prune < 200)
        return false;
    g_last_prune = now;
    return g_table->prune() > 0 && g_table->set(who.uid, e.e_pid, start, e.e_key, e.e_value);
}

void dispatch(svc_req* rq, SVCXPRT* xprt)
{
    prune_due();
    count_call(xprt);
    Caller who = caller_of(xprt);
    // The local socket is for changes; questions go by datagram, where
    // an answer never waits on a caller that does not read.
    int proc = static_cast<int>(rq->rq_proc);
    if (who.local && proc != REGPROC_NULL && !registry_is_change(proc)) {
        svcerr_noproc(xprt);
        return;
    }
    Attribute* key = nullptr;
    MapEntry e{};
    int pid = 0;
    switch (rq->rq_proc) {
    case REGPROC_NULL:
        svc_sendreply(xprt, kVoid, nullptr);
        return;
    case REGPROC_EXIST:
    case REGPROC_BEXIST:
    case REGPROC_GET:
    case REGPROC_UNSET:
    case REGPROC_MATCH:
    case REGPROC_FIND:
        if (!get_args(xprt, kKey, &key))
            return;
        break;
    case REGPROC_SET:
    case REGPROC_UNSETX:
        if (!get_args(xprt, kEntry, &e))
            return;
        break;
    case REGPROC_UNSETP:
        if (!get_args(xprt, kInt, &pid))
            return;
        break;
    case REGPROC_DUMP:
    case REGPROC_UNIQUE:
    case REGPROC_KILL:
    case REGPROC_CLEAN:
    case REGPROC_VERSION:
        break;
    default:
        svcerr_noproc(xprt);
        return;
    }

    switch (rq->rq_proc) {
    case REGPROC_EXIST:
        reply_bool(xprt, g_table->exist(key));
        break;
    case REGPROC_BEXIST:
        // Only a registry that has the entry answers a broadcast, so the
        // first answer the caller gets is a yes.
        if (g_table->exist(key))
            reply_bool(xprt, true);
        break;
    case REGPROC_GET: {
        Attribute* v = const_cast<Attribute*>(g_table->get(key));
        svc_sendreply(xprt, kList, reinterpret_cast<char*>(&v));
        break;
    }
    case REGPROC_SET:
        reply_bool(xprt, set_entry(who, e));
        break;
    case REGPROC_UNSET:
        reply_bool(xprt, who.local && g_table->unset(who.uid, key));
        break;
    case REGPROC_UNSETP:
        reply_bool(xprt, who.local && g_table->unsetp(who.uid, pid));
        break;
    case REGPROC_UNSETX:
        reply_bool(xprt, who.local && g_table->unsetx(who.uid, e.e_key, e.e_value));
        break;
    case REGPROC_MATCH:
    case REGPROC_DUMP: {
        Registry* list = g_table->match(rq->rq_proc == REGPROC_MATCH ? key : nullptr);
        svc_sendreply(xprt, kRegList, reinterpret_cast<char*>(&list));
        registry_freelist(list);
        break;
    }
    case REGPROC_UNIQUE: {
        u_long u = ++g_unique;
        svc_sendreply(xprt, kULong, reinterpret_cast<char*>(&u));
        break;
    }
    case REGPROC_FIND:
        reply_int(xprt, g_table->count(key));
        break;
    case REGPROC_KILL:
        reply_int(xprt, may_manage(who) ? 0 : -1);
        if (may_manage(who))
            g_stop = 1;
        break;
    case REGPROC_CLEAN:
        reply_int(xprt, may_manage(who) ? g_table->prune() : -1);
        break;
    case REGPROC_VERSION: {
        const char* v = kVersion;
        svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(xdr_text), reinterpret_cast<char*>(&v));
        break;
    }
    }
    if (key)
        svc_freeargs(xprt, kKey, reinterpret_cast<char*>(&key));
    if (e.e_key || e.e_value)
        svc_freeargs(xprt, kEntry, reinterpret_cast<char*>(&e));
}

bool already_running()
{
    unsigned long self = htonl(INADDR_LOOPBACK);
    CLIENT* c = nullptr;
    in_addr a;
    a.s_addr = static_cast<in_addr_t>(self);
    c = clnt_create(inet_ntoa(a), REGISTRY_PROG, REGISTRY_VERS, "udp");
    if (!c)
        return false;
    timeval t{2, 0};
    enum clnt_stat st = clnt_call(c, REGPROC_NULL, kVoid, nullptr, kVoid, nullptr, t);
    clnt_destroy(c);
    return st == RPC_SUCCESS;
}

void usage()
{
    std::fputs(
        "usage: Zuvazove_voz [-v] [-entries N] [-bytes N] [-user-entries N] [-user-bytes N]\n",
        stderr);
}

bool size_option(const char* text, size_t* out)
{
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno || end == text || *end || v == 0 || text[0] == '-')
        return false;
    *out = static_cast<size_t>(v);
    return true;
}

// The listening end of the local socket, or -1 with the reason printed.
int open_local()
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        perror("Zuvazove_voz: socket");
        return -1;
    }
    sockaddr_un sun{};
    socklen_t len = registry_local_addr(&sun);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sun), len) != 0 || listen(fd, 64) != 0) {
        if (errno == EADDRINUSE)
            std::fputs(
                "Zuvazove_voz: the registry's local socket is taken by another "
                "process; not starting\n",
                stderr);
        else
            perror("Zuvazove_voz: local socket");
        close(fd);
        return -1;
    }
    return fd;
}

// Takes a waiting connection, first hanging up on the longest idle one
// when there are too many.
void accept_local(SVCXPRT* rendezvous)
{
    if (g_conns.size() >= MAX_CONNS) {
        auto idle = g_conns.begin();
        for (auto it = g_conns.begin(); it != g_conns.end(); ++it)
            if (it->second.last < idle->second.last)
                idle = it;
        hang_up(idle->first);
        idle->second.last = now_ms() + IDLE_MS;
    }
    rpc_msg unused{};
    SVC_RECV(rendezvous, &unused);
}

// Keeps the connection table in step with the RPC layer's descriptors
// and hangs up on connections idle too long.
void tend_conns()
{
    std::set<int> open;
    for (int i = 0; i < svc_max_pollfd; ++i)
        if (svc_pollfd[i].fd >= 0 && svc_pollfd[i].fd != g_udp->xp_fd)
            open.insert(svc_pollfd[i].fd);
    long long now = now_ms();
    for (auto it = g_conns.begin(); it != g_conns.end();)
        it = open.count(it->first) ? std::next(it) : g_conns.erase(it);
    for (int fd : open) {
        auto [it, fresh] = g_conns.emplace(fd, Conn{now, 0});
        if (!fresh && now - it->second.last > IDLE_MS) {
            hang_up(fd);
            it->second.last = now;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    RegTable::Limits limits;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-v") == 0) {
            std::puts(kVersion);
            return 0;
        }
        struct {
            const char* name;
            size_t* value;
        } sizes[] = {{"-entries", &limits.entries},
                     {"-bytes", &limits.bytes},
                     {"-user-entries", &limits.user_entries},
                     {"-user-bytes", &limits.user_bytes}};
        bool taken = false;
        for (auto& o : sizes)
            if (strcmp(argv[i], o.name) == 0 && i + 1 < argc && size_option(argv[i + 1], o.value)) {
                taken = true;
                ++i;
            }
        if (!taken) {
            usage();
            return 1;
        }
    }
    if (already_running()) {
        std::fputs("Zuvazove_voz: a registry already runs on this host\n", stderr);
        return 0;
    }
    g_unique = static_cast<unsigned long>(time(nullptr)) << 16;
    RegTable table(limits);
    g_table = &table;

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int local_fd = open_local();
    if (local_fd < 0)
        return 1;
    // Connections read without blocking, a record at most this long.
    int maxrec = MAX_RECORD;
    rpc_control(RPC_SVC_CONNMAXREC_SET, &maxrec);
    SVCXPRT* rendezvous = svc_vc_create(local_fd, 0, 0);
    if (!rendezvous) {
        std::fputs("Zuvazove_voz: cannot serve the local socket\n", stderr);
        return 1;
    }
    // Connections are taken here, not by the RPC layer, to keep them few;
    // their calls reach the dispatcher registered for the datagrams.
    xprt_unregister(rendezvous);

    SVCXPRT* xprt = svcudp_create(RPC_ANYSOCK);
    if (!xprt) {
        std::fputs("Zuvazove_voz: cannot create the UDP service\n", stderr);
        return 1;
    }
    g_udp = xprt;
    // A registration left by a registry that died would shadow this one.
    pmap_unset(REGISTRY_PROG, REGISTRY_VERS);
    if (!svc_register(xprt, REGISTRY_PROG, REGISTRY_VERS, dispatch, IPPROTO_UDP)) {
        std::fputs("Zuvazove_voz: cannot register with the RPC binder (is rpcbind running?)\n",
                   stderr);
        svc_destroy(xprt);
        return 1;
    }
    std::fprintf(stderr, "Zuvazove_voz: serving program %d version %d\n", REGISTRY_PROG,
                 REGISTRY_VERS);

    while (!g_stop) {
        prune_due();
        tend_conns();
        std::vector<pollfd> fds(svc_pollfd, svc_pollfd + svc_max_pollfd);
        fds.push_back(pollfd{local_fd, POLLIN, 0});
        int r = poll(fds.data(), static_cast<nfds_t>(fds.size()), 1000);
        if (r <= 0)
            continue;
        bool waiting = fds.back().revents & POLLIN;
        fds.pop_back();
        int ready = 0;
        for (const pollfd& p : fds)
            if (p.fd >= 0 && p.revents)
                ++ready;
        if (ready > 0)
            svc_getreq_poll(fds.data(), ready);
        if (waiting)
            accept_local(rendezvous);
    }
    svc_unregister(REGISTRY_PROG, REGISTRY_VERS);
    svc_destroy(xprt);
    svc_destroy(rendezvous);
    return 0;
}
