// The registry service: keeps the entries local processes publish and
// answers any host's questions about them, over ONC RPC on UDP.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "conf/Registry.h"
#include "registry/RegTable.h"

namespace {

const char kVersion[] = "Zuvazove_voz 2.0.1";

RegTable g_table;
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

// Changes are taken only from this host: a loopback address or one of
// the addresses of its interfaces.
bool caller_is_local(SVCXPRT* xprt)
{
    netbuf* nb = svc_getrpccaller(xprt);
    if (!nb || !nb->buf || nb->len < sizeof(sockaddr_in))
        return false;
    const sockaddr_in* sin = static_cast<const sockaddr_in*>(nb->buf);
    if (sin->sin_family != AF_INET)
        return false;
    in_addr_t a = sin->sin_addr.s_addr;
    if ((ntohl(a) >> 24) == 127)
        return true;
    ifaddrs* ifs = nullptr;
    if (getifaddrs(&ifs) != 0)
        return false;
    bool local = false;
    for (ifaddrs* i = ifs; i && !local; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
            local = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == a;
    freeifaddrs(ifs);
    return local;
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

void dispatch(svc_req* rq, SVCXPRT* xprt)
{
    g_table.prune();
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

    bool local = caller_is_local(xprt);
    switch (rq->rq_proc) {
    case REGPROC_EXIST:
        reply_bool(xprt, g_table.exist(key));
        break;
    case REGPROC_BEXIST:
        // Only a registry that has the entry answers a broadcast, so the
        // first answer the caller gets is a yes.
        if (g_table.exist(key))
            reply_bool(xprt, true);
        break;
    case REGPROC_GET: {
        Attribute* v = const_cast<Attribute*>(g_table.get(key));
        svc_sendreply(xprt, kList, reinterpret_cast<char*>(&v));
        break;
    }
    case REGPROC_SET:
        reply_bool(xprt, local && g_table.set(e.e_pid, e.e_key, e.e_value));
        break;
    case REGPROC_UNSET:
        reply_bool(xprt, local && g_table.unset(key));
        break;
    case REGPROC_UNSETP:
        reply_bool(xprt, local && g_table.unsetp(pid));
        break;
    case REGPROC_UNSETX:
        reply_bool(xprt, local && g_table.unsetx(e.e_key, e.e_value));
        break;
    case REGPROC_MATCH:
    case REGPROC_DUMP: {
        Registry* list = g_table.match(rq->rq_proc == REGPROC_MATCH ? key : nullptr);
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
        reply_int(xprt, g_table.count(key));
        break;
    case REGPROC_KILL:
        reply_int(xprt, local ? 0 : -1);
        if (local)
            g_stop = 1;
        break;
    case REGPROC_CLEAN:
        reply_int(xprt, local ? g_table.prune() : -1);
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
    std::fputs("usage: Zuvazove_voz [-v]\n", stderr);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-v") == 0) {
            std::puts(kVersion);
            return 0;
        }
        usage();
        return 1;
    }
    if (already_running()) {
        std::fputs("Zuvazove_voz: a registry already runs on this host\n", stderr);
        return 0;
    }
    g_unique = static_cast<unsigned long>(time(nullptr)) << 16;

    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    SVCXPRT* xprt = svcudp_create(RPC_ANYSOCK);
    if (!xprt) {
        std::fputs("Zuvazove_voz: cannot create the UDP service\n", stderr);
        return 1;
    }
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
        int n = svc_max_pollfd;
        std::vector<pollfd> fds(svc_pollfd, svc_pollfd + n);
        int r = poll(fds.data(), static_cast<nfds_t>(n), 1000);
        if (r > 0)
            svc_getreq_poll(fds.data(), r);
    }
    svc_unregister(REGISTRY_PROG, REGISTRY_VERS);
    svc_destroy(xprt);
    return 0;
}
