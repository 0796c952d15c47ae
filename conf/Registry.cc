#include "conf/Registry.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <rpc/pmap_prot.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "conf/Spawn.h"

namespace {

using namespace regxdr;

bool_t xdr_text(XDR* xdrs, char** s)
{
    return xdr_string(xdrs, s, AV_MAX_STRING);
}
const xdrproc_t kText = reinterpret_cast<xdrproc_t>(xdr_text);

std::atomic<unsigned short> g_binder_port{PMAPPORT};

long long clock_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A client on this host's local registry socket, or null when nothing
// listens there (then a change goes by datagram, as to a registry that
// has no local socket).
CLIENT* local_client()
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    sockaddr_un sun{};
    socklen_t len = registry_local_addr(&sun);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sun), len) != 0) {
        close(fd);
        return nullptr;
    }
    netbuf nb{len, len, &sun};
    CLIENT* c = clnt_vc_create(fd, &nb, REGISTRY_PROG, REGISTRY_VERS, 0, 0);
    if (!c) {
        close(fd);
        return nullptr;
    }
    clnt_control(c, CLSET_FD_CLOSE, nullptr);
    return c;
}

timeval tv_of(long long ms)
{
    return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
}

// A UDP client for prog at addr:port; the caller destroys it, which
// closes its socket.
CLIENT* udp_client(in_addr_t addr, unsigned short port, u_long prog, u_long vers,
                   long long retry_ms)
{
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = addr;
    sin.sin_port = htons(port);
    int sock = RPC_ANYSOCK;
    return clntudp_create(&sin, prog, vers, tv_of(retry_ms), &sock);
}

// The registry's port from the host's binder before end: the port, 0
// when the binder knows no registry, -1 when it does not answer. Asked
// here rather than by the RPC layer, whose own look-up waits a minute.
int registry_port(in_addr_t addr, long long retry_ms, long long end)
{
    long long left = end - clock_ms();
    if (left <= 0)
        return -1;
    CLIENT* c =
        udp_client(addr, g_binder_port.load(), PMAPPROG, PMAPVERS, std::min(retry_ms, left));
    if (!c)
        return -1;
    pmap parms{REGISTRY_PROG, REGISTRY_VERS, IPPROTO_UDP, 0};
    u_long port = 0;
    enum clnt_stat st =
        clnt_call(c, PMAPPROC_GETPORT, reinterpret_cast<xdrproc_t>(xdr_pmap),
                  reinterpret_cast<caddr_t>(&parms), reinterpret_cast<xdrproc_t>(xdr_u_long),
                  reinterpret_cast<caddr_t>(&port), tv_of(left));
    clnt_destroy(c);
    if (st != RPC_SUCCESS)
        return -1;
    return port > 0 && port < 65536 ? static_cast<int>(port) : 0;
}

// Resent three times within a bounded call, every 5 seconds in a long one.
long long retry_for(long long total_ms)
{
    return std::min<long long>(5000, std::max<long long>(total_ms / 3, 200));
}

// One call to one host, the port look-up included, over within total_ms:
// true when the answer was decoded into res. *reach says who answered.
bool call(const unsigned long* addr, int procnum, xdrproc_t in, void* arg, xdrproc_t out, void* res,
          long long retry_ms = 5000, long long total_ms = 25000, RegReach* reach = nullptr)
{
    // A change to this host goes on its local socket, where the registry
    // learns who asks; a registry without one takes it by datagram. A
    // binder moved off its port stands for another host.
    if (registry_is_change(procnum) && registry_is_local(addr) &&
        g_binder_port.load() == PMAPPORT) {
        if (CLIENT* c = local_client()) {
            enum clnt_stat st =
                clnt_call(c, static_cast<rpcproc_t>(procnum), in, static_cast<caddr_t>(arg), out,
                          static_cast<caddr_t>(res), tv_of(total_ms));
            if (st != RPC_SUCCESS)
                xdr_free(out, static_cast<char*>(res));
            clnt_destroy(c);
            if (reach)
                *reach = st == RPC_SUCCESS ? REG_UP : REG_MISSING;
            return st == RPC_SUCCESS;
        }
    }
    RegReach who = REG_NO_BINDER;
    bool ok = false;
    long long end = clock_ms() + total_ms;
    int port = addr ? registry_port(static_cast<in_addr_t>(*addr), retry_ms, end) : -1;
    if (port == 0)
        who = REG_MISSING;
    if (port > 0) {
        // A registry that died leaves its port with the binder: silence
        // there is a missing registry, not a missing host.
        who = REG_MISSING;
        long long left = end - clock_ms();
        CLIENT* c =
            left > 0 ? udp_client(static_cast<in_addr_t>(*addr), static_cast<unsigned short>(port),
                                  REGISTRY_PROG, REGISTRY_VERS, std::min(retry_ms, left))
                     : nullptr;
        if (c) {
            enum clnt_stat st =
                clnt_call(c, static_cast<rpcproc_t>(procnum), in, static_cast<caddr_t>(arg), out,
                          static_cast<caddr_t>(res), tv_of(left));
            if (st != RPC_SUCCESS)
                xdr_free(out, static_cast<char*>(res));
            clnt_destroy(c);
            ok = st == RPC_SUCCESS;
            if (ok)
                who = REG_UP;
        }
    }
    if (reach)
        *reach = who;
    return ok;
}

bool_t bool_call(const unsigned long* addr, int procnum, xdrproc_t in, void* arg)
{
    bool_t r = FALSE;
    return call(addr, procnum, in, arg, kBool, &r) ? r : FALSE;
}

bool_t exist_answer(caddr_t res, struct netbuf*, struct netconfig*)
{
    return *reinterpret_cast<bool_t*>(res) ? TRUE : FALSE;
}

thread_local bool_t g_exist_seen = FALSE;

bool_t exist_first(caddr_t res, struct netbuf* nb, struct netconfig* nc)
{
    g_exist_seen = exist_answer(res, nb, nc);
    // The first answer ends the wait, whatever it says.
    return TRUE;
}

struct FindState {
    std::set<std::string> seen;
    long total = 0;
    // The hosts (network order) whose registry counted a match, when asked.
    std::vector<unsigned long>* holders = nullptr;
    size_t most = 0;
};
thread_local FindState* g_find = nullptr;

bool_t find_each(caddr_t res, struct netbuf* nb, struct netconfig* nc)
{
    if (!g_find || !nb)
        return FALSE;
    char* ua = taddr2uaddr(nc, nb);
    std::string who = ua ? ua : "";
    std::free(ua);
    // The universal address carries the port too; one host answering
    // through two binders' ports is still one registry.
    size_t dot = who.rfind('.');
    if (dot != std::string::npos)
        dot = who.rfind('.', dot - 1);
    if (dot != std::string::npos)
        who.resize(dot);
    if (g_find->seen.insert(who).second) {
        int n = *reinterpret_cast<int*>(res);
        if (n > 0)
            g_find->total += n;
        const sockaddr* sa = static_cast<const sockaddr*>(nb->buf);
        if (n > 0 && g_find->holders && nb->len >= sizeof(sockaddr_in) &&
            sa->sa_family == AF_INET && g_find->holders->size() < g_find->most)
            g_find->holders->push_back(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
    }
    return FALSE;
}

}  // namespace

bool_t xdr_nothing(XDR*, void*)
{
    return TRUE;
}

bool_t xdr_AttrList(XDR* xdrs, Attribute** list)
{
    // Written out rather than with xdr_pointer so that every element of a
    // decoded list is freed the one way av_destroy frees.
    if (xdrs->x_op == XDR_FREE) {
        av_destroy(*list);
        *list = nullptr;
        return TRUE;
    }
    bool_t present = *list != nullptr;
    if (!xdr_bool(xdrs, &present))
        return FALSE;
    if (!present)
        return TRUE;
    if (xdrs->x_op == XDR_DECODE)
        *list = new Attribute();
    return xdr_Attribute(xdrs, *list);
}

bool_t xdr_RegKey(XDR* xdrs, Attribute** list)
{
    if (xdrs->x_op == XDR_FREE)
        return xdr_AttrList(xdrs, list);
    if (xdrs->x_op == XDR_ENCODE) {
        if (*list)
            return xdr_Attribute(xdrs, *list);
        bool_t none = FALSE;
        return xdr_bool(xdrs, &none);
    }
    // Read without going back, which a record stream cannot do: an
    // element starts with its id and its type code, a presence word is
    // followed by the first id, and no id is as small as a type code.
    *list = nullptr;
    u_int first = 0, second = 0;
    if (!xdr_u_int(xdrs, &first))
        return FALSE;
    if (first == 0)
        return TRUE;
    if (!xdr_u_int(xdrs, &second))
        return FALSE;
    Attribute* a = new Attribute();
    *list = a;
    if (first == 1 && second > AT_LIST) {
        if (second > 0xffff || !xdr_u_char(xdrs, &a->value.type))
            return FALSE;
        a->id = static_cast<unsigned short>(second);
    } else {
        if (first > 0xffff || second > 0xff)
            return FALSE;
        a->id = static_cast<unsigned short>(first);
        a->value.type = static_cast<unsigned char>(second);
    }
    return xdr_Attribute_rest(xdrs, a);
}

bool_t xdr_MapEntry(XDR* xdrs, MapEntry* e)
{
    return xdr_int(xdrs, &e->e_pid) && xdr_AttrList(xdrs, &e->e_key) &&
           xdr_AttrList(xdrs, &e->e_value);
}

bool_t xdr_RegList(XDR* xdrs, Registry** list)
{
    if (xdrs->x_op == XDR_FREE) {
        registry_freelist(*list);
        *list = nullptr;
        return TRUE;
    }
    if (xdrs->x_op == XDR_ENCODE) {
        for (Registry* r = *list;; r = r->r_next) {
            bool_t more = r != nullptr;
            if (!xdr_bool(xdrs, &more))
                return FALSE;
            if (!r)
                return TRUE;
            if (!xdr_MapEntry(xdrs, &r->r_entry))
                return FALSE;
        }
    }
    Registry** tail = list;
    *tail = nullptr;
    for (int n = 0;; ++n) {
        bool_t more = FALSE;
        if (!xdr_bool(xdrs, &more))
            return FALSE;
        if (!more)
            return TRUE;
        if (n >= REG_MAX_ENTRIES)
            return FALSE;
        Registry* r = static_cast<Registry*>(std::calloc(1, sizeof(Registry)));
        if (!r)
            return FALSE;
        *tail = r;
        tail = &r->r_next;
        if (!xdr_MapEntry(xdrs, &r->r_entry))
            return FALSE;
    }
}

bool_t registry_exist(const unsigned long* addr, Attribute* key)
{
    if (addr)
        return registry_exist_within(addr, key, 25000);
    bool_t res = FALSE;
    g_exist_seen = FALSE;
    rpc_broadcast_exp(REGISTRY_PROG, REGISTRY_VERS, REGPROC_BEXIST, kKey,
                      reinterpret_cast<caddr_t>(&key), kBool, reinterpret_cast<caddr_t>(&res),
                      reinterpret_cast<resultproc_t>(exist_first), 1000, 2000, "udp");
    return g_exist_seen;
}

Attribute* registry_get(const unsigned long* addr, Attribute* key)
{
    return registry_get_within(addr, key, 25000);
}

bool_t registry_setp(const unsigned long* addr, int pid, Attribute* key, Attribute* value)
{
    MapEntry e{pid, key, value};
    return bool_call(addr, REGPROC_SET, kEntry, &e);
}

bool_t registry_set(const unsigned long* addr, Attribute* key, Attribute* value)
{
    return registry_setp(addr, getpid(), key, value);
}

bool_t registry_unset(const unsigned long* addr, Attribute* key)
{
    return bool_call(addr, REGPROC_UNSET, kKey, &key);
}

bool_t registry_unsetp(const unsigned long* addr, int pid)
{
    return bool_call(addr, REGPROC_UNSETP, kInt, &pid);
}

bool_t registry_unsetx(const unsigned long* addr, Attribute* key, Attribute* value)
{
    MapEntry e{0, key, value};
    return bool_call(addr, REGPROC_UNSETX, kEntry, &e);
}

Registry* registry_match(const unsigned long* addr, Attribute* key)
{
    Registry* res = nullptr;
    return call(addr, REGPROC_MATCH, kKey, &key, kRegList, &res) ? res : nullptr;
}

Registry* registry_dump(const unsigned long* addr)
{
    Registry* res = nullptr;
    return call(addr, REGPROC_DUMP, kVoid, nullptr, kRegList, &res) ? res : nullptr;
}

unsigned long registry_unique(const unsigned long* addr)
{
    u_long res = 0;
    return call(addr, REGPROC_UNIQUE, kVoid, nullptr, kULong, &res) ? res : 0;
}

int registry_kill(const unsigned long* addr)
{
    int res = 0;
    return call(addr, REGPROC_KILL, kVoid, nullptr, kInt, &res) ? res : -1;
}

int registry_clean(const unsigned long* addr)
{
    int res = 0;
    return call(addr, REGPROC_CLEAN, kVoid, nullptr, kInt, &res) ? res : -1;
}

char* registry_version(const unsigned long* addr)
{
    char* res = nullptr;
    if (!call(addr, REGPROC_VERSION, kVoid, nullptr, kText, &res))
        return nullptr;
    char* copy = res ? strdup(res) : nullptr;
    xdr_free(kText, reinterpret_cast<char*>(&res));
    return copy;
}

RegReach registry_reach(const unsigned long* addr, int ms)
{
    RegReach who = REG_NO_BINDER;
    call(addr, REGPROC_NULL, kVoid, nullptr, kVoid, nullptr, retry_for(ms), ms, &who);
    return who;
}

Attribute* registry_get_within(const unsigned long* addr, Attribute* key, int ms)
{
    Attribute* res = nullptr;
    if (!call(addr, REGPROC_GET, kKey, &key, kList, &res, retry_for(ms), ms))
        return nullptr;
    Attribute* copy = av_cp(res);
    xdr_free(kList, reinterpret_cast<char*>(&res));
    return copy;
}

bool_t registry_exist_within(const unsigned long* addr, Attribute* key, int ms)
{
    bool_t r = FALSE;
    return call(addr, REGPROC_EXIST, kKey, &key, kBool, &r, retry_for(ms), ms) ? r : FALSE;
}

bool_t registry_setp_within(const unsigned long* addr, int pid, Attribute* key, Attribute* value,
                            int ms)
{
    MapEntry e{pid, key, value};
    bool_t r = FALSE;
    return call(addr, REGPROC_SET, kEntry, &e, kBool, &r, retry_for(ms), ms) ? r : FALSE;
}

bool_t registry_unset_within(const unsigned long* addr, Attribute* key, int ms)
{
    bool_t r = FALSE;
    return call(addr, REGPROC_UNSET, kKey, &key, kBool, &r, retry_for(ms), ms) ? r : FALSE;
}

void registry_set_binder_port(unsigned short port)
{
    g_binder_port = port;
}

namespace {

// The broadcast "find", every answer taken into st within wait_ms.
void broadcast_find(Attribute* key, FindState* st, int wait_ms)
{
    g_find = st;
    int res = 0;
    rpc_broadcast_exp(REGISTRY_PROG, REGISTRY_VERS, REGPROC_FIND, kKey,
                      reinterpret_cast<caddr_t>(&key), kInt, reinterpret_cast<caddr_t>(&res),
                      reinterpret_cast<resultproc_t>(find_each), 1000, wait_ms, "udp");
    g_find = nullptr;
}

}  // namespace

int registry_find(Attribute* key)
{
    FindState st;
    broadcast_find(key, &st, 1000);
    return static_cast<int>(st.total);
}

void registry_holders(Attribute* key, std::vector<unsigned long>* hosts, size_t most)
{
    FindState st;
    st.holders = hosts;
    st.most = most;
    broadcast_find(key, &st, 2000);
}

bool registry_match_within(const unsigned long* addr, Attribute* key, int ms, Registry** out)
{
    *out = nullptr;
    return call(addr, REGPROC_MATCH, kKey, &key, kRegList, out, retry_for(ms), ms);
}

Registry* registry_create(int pid, Attribute* key, Attribute* value)
{
    Registry* r = static_cast<Registry*>(std::calloc(1, sizeof(Registry)));
    r->r_entry.e_pid = pid;
    r->r_entry.e_key = key;
    r->r_entry.e_value = value;
    return r;
}

void registry_destroy(Registry* node)
{
    if (!node)
        return;
    av_destroy(node->r_entry.e_key);
    av_destroy(node->r_entry.e_value);
    std::free(node);
}

void registry_freelist(Registry* list)
{
    while (list) {
        Registry* next = list->r_next;
        registry_destroy(list);
        list = next;
    }
}

int registry_enumerate(Registry* list, int (*fn)(Registry*, void*, void*), void* a, void* b)
{
    for (Registry* r = list; r; r = r->r_next) {
        int v = fn(r, a, b);
        if (v)
            return v;
    }
    return 0;
}

int host2addr(const char* host, unsigned long* addr)
{
    // This host's own services answer on loopback. Its node name need not
    // be in the hosts file, and asking a resolver for it may never end.
    if (!host || !*host) {
        *addr = htonl(INADDR_LOOPBACK);
        return 1;
    }
    in_addr a;
    if (inet_pton(AF_INET, host, &a) == 1) {
        *addr = a.s_addr;
        return 1;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res)
        return 0;
    *addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(res);
    return 1;
}

bool registry_is_change(int procnum)
{
    switch (procnum) {
    case REGPROC_SET:
    case REGPROC_UNSET:
    case REGPROC_UNSETP:
    case REGPROC_UNSETX:
    case REGPROC_KILL:
    case REGPROC_CLEAN:
        return true;
    default:
        return false;
    }
}

socklen_t registry_local_addr(sockaddr_un* sun)
{
    *sun = sockaddr_un{};
    sun->sun_family = AF_UNIX;
    // A leading zero byte puts the name in the abstract namespace: no file
    // another user could make or leave behind.
    static const char name[] = REGISTRY_LOCAL_NAME;
    std::memcpy(sun->sun_path + 1, name, sizeof name - 1);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + sizeof name - 1);
}

bool registry_is_local(const unsigned long* addr)
{
    if (!addr)
        return false;
    in_addr_t a = static_cast<in_addr_t>(*addr);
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

int registry_start()
{
    unsigned long self = 0;
    if (!host2addr(nullptr, &self))
        return -1;
    // Without a binder a registry could not offer itself: starting one
    // would only keep the caller waiting.
    if (registry_reach(&self, 500) == REG_NO_BINDER)
        return -1;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (call(&self, REGPROC_NULL, kVoid, nullptr, kVoid, nullptr, 2000, 2000))
            return 0;
        if (attempt == 0) {
            char name[] = "Zuvazove_voz";
            char* argv[] = {name, nullptr};
            // One that cannot be found will not answer later either.
            if (spawn::detached(argv,
                                "Unable to start Lumeno Zuvazove_voz.  Check the Lumeno "
                                "installation.\n") != 0)
                return -1;
        }
        sleep(1);
    }
    return -1;
}
