// Registry calls from the command line, for the tests that make them as
// another user or from another host:
//   regcall set LOGIN CHNL [NATTR [PID]]   publish; prints 1 or 0
//   regcall hold LOGIN CHNL VALUE          publish, print, run until killed
//   regcall udpset LOGIN CHNL              a set by datagram to the UDP port
//   regcall get LOGIN CHNL                 the value's address, or none
//   regcall count LOGIN                    entries of the login
//   regcall unset LOGIN CHNL | unsetx LOGIN CHNL VALUE | unsetp PID
//   regcall kill | clean | version
//   regcall flood N NATTR                  N sets of distinct keys; prints how many took
//   regcall callit HOST PROC LOGIN CHNL    a set (4) or kill (12) through HOST's binder
//   regcall hog N                          N connections that send half a call, held
// hold and hog also write "READY result" on standard error once done.
// Calls go to this host unless -h ADDR comes first.

#include <arpa/inet.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conf/Registry.h"

namespace {

using namespace regxdr;

const char kProg[] = "RegGuard";

Attribute* key_of(const char* login, int chnl, int nattr = 0)
{
    Attribute* k = av_create(AT_PROGNAME, AT_STRING, kProg, AT_LOGIN, AT_STRING, login, AT_CHANNEL,
                             AT_INTEGER, chnl, 0);
    for (int i = 0; i < nattr; ++i)
        k = av_set(k, attr_create(static_cast<unsigned short>(3000 + i), AT_INTEGER, i));
    return k;
}

Attribute* value_of(const char* addr)
{
    return av_create(AT_ADDR, AT_STRING, addr, 0);
}

int say(long v)
{
    std::printf("%ld\n", v);
    return 0;
}

void hold_on(long result)
{
    std::fflush(stdout);
    std::fprintf(stderr, "READY %ld\n", result);
    for (;;)
        pause();
}

// A set sent by datagram, as a registry without a local socket took it.
bool_t udp_set(unsigned long host, MapEntry* e)
{
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = static_cast<in_addr_t>(host);
    int sock = RPC_ANYSOCK;
    CLIENT* c = clntudp_create(&sin, REGISTRY_PROG, REGISTRY_VERS, timeval{2, 0}, &sock);
    if (!c)
        return FALSE;
    bool_t r = FALSE;
    timeval total{5, 0};
    if (clnt_call(c, REGPROC_SET, kEntry, reinterpret_cast<caddr_t>(e), kBool,
                  reinterpret_cast<caddr_t>(&r), total) != RPC_SUCCESS)
        r = FALSE;
    clnt_destroy(c);
    return r;
}

int callit(const char* host, int proc, const char* login, int chnl)
{
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = inet_addr(host);
    Attribute* k = key_of(login, chnl);
    Attribute* v = value_of("callit/1");
    MapEntry e{static_cast<int>(getpid()), k, v};
    int res = 0;
    bool_t bres = FALSE;
    u_long port = 0;
    timeval total{5, 0};
    enum clnt_stat st;
    if (proc == REGPROC_SET)
        st = pmap_rmtcall(&sin, REGISTRY_PROG, REGISTRY_VERS, REGPROC_SET, kEntry,
                          reinterpret_cast<caddr_t>(&e), kBool, reinterpret_cast<caddr_t>(&bres),
                          total, &port);
    else
        st = pmap_rmtcall(&sin, REGISTRY_PROG, REGISTRY_VERS, static_cast<u_long>(proc), kVoid,
                          nullptr, kInt, reinterpret_cast<caddr_t>(&res), total, &port);
    std::printf("rpc=%d res=%d\n", static_cast<int>(st),
                proc == REGPROC_SET ? static_cast<int>(bres) : res);
    av_destroy(k);
    av_destroy(v);
    return 0;
}

int hog(int n)
{
    std::vector<int> fds;
    for (int i = 0; i < n; ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sun{};
        socklen_t len = registry_local_addr(&sun);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&sun), len) != 0)
            break;
        // A record mark that promises 1000 bytes, then four of them.
        unsigned char half[8] = {0x80, 0, 0x03, 0xe8, 0, 0, 0, 1};
        if (write(fd, half, sizeof half) != static_cast<ssize_t>(sizeof half))
            break;
        fds.push_back(fd);
    }
    say(static_cast<long>(fds.size()));
    hold_on(static_cast<long>(fds.size()));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    unsigned long host = htonl(INADDR_LOOPBACK);
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "-h") == 0) {
        host = inet_addr(argv[i + 1]);
        i += 2;
    }
    if (i >= argc)
        return 2;
    std::string cmd = argv[i];
    char** a = argv + i + 1;
    int n = argc - i - 1;
    if ((cmd == "set" || cmd == "hold") && n >= 2) {
        int nattr = cmd == "set" && n >= 3 ? std::atoi(a[2]) : 0;
        int pid = cmd == "set" && n >= 4 ? std::atoi(a[3]) : static_cast<int>(getpid());
        Attribute* k = key_of(a[0], std::atoi(a[1]), nattr);
        Attribute* v = value_of(cmd == "hold" && n >= 3 ? a[2] : "set/1");
        bool_t r = registry_setp(&host, pid, k, v);
        av_destroy(k);
        av_destroy(v);
        say(r);
        if (cmd == "hold")
            hold_on(r);
        return 0;
    }
    if (cmd == "udpset" && n >= 2) {
        Attribute* k = key_of(a[0], std::atoi(a[1]));
        Attribute* v = value_of("udp/1");
        MapEntry e{static_cast<int>(getpid()), k, v};
        say(udp_set(host, &e));
        av_destroy(k);
        av_destroy(v);
        return 0;
    }
    if (cmd == "get" && n >= 2) {
        Attribute* k = key_of(a[0], std::atoi(a[1]));
        Attribute* v = registry_get(&host, k);
        const char* addr = av_find_string(v, AT_ADDR);
        std::printf("%s\n", addr ? addr : "none");
        av_destroy(v);
        av_destroy(k);
        return 0;
    }
    if (cmd == "count" && n >= 1) {
        Attribute* k = av_create(AT_PROGNAME, AT_STRING, kProg, AT_LOGIN, AT_STRING, a[0], 0);
        Registry* list = registry_match(&host, k);
        long c = 0;
        for (Registry* r = list; r; r = r->r_next)
            ++c;
        registry_freelist(list);
        av_destroy(k);
        return say(c);
    }
    if ((cmd == "unset" && n >= 2) || (cmd == "unsetx" && n >= 3)) {
        Attribute* k = key_of(a[0], std::atoi(a[1]));
        Attribute* v = cmd == "unsetx" ? value_of(a[2]) : nullptr;
        bool_t r = cmd == "unset" ? registry_unset(&host, k) : registry_unsetx(&host, k, v);
        av_destroy(k);
        av_destroy(v);
        return say(r);
    }
    if (cmd == "unsetp" && n >= 1)
        return say(registry_unsetp(&host, std::atoi(a[0])));
    if (cmd == "kill")
        return say(registry_kill(&host));
    if (cmd == "clean")
        return say(registry_clean(&host));
    if (cmd == "version") {
        char* v = registry_version(&host);
        std::printf("%s\n", v ? v : "none");
        std::free(v);
        return 0;
    }
    if (cmd == "flood" && n >= 2) {
        int count = std::atoi(a[0]), nattr = std::atoi(a[1]);
        long took = 0;
        std::string login = "flood." + std::to_string(getpid());
        for (int j = 0; j < count; ++j) {
            Attribute* k = key_of(login.c_str(), j, nattr);
            Attribute* v = value_of("flood/1");
            took += registry_set(&host, k, v) ? 1 : 0;
            av_destroy(k);
            av_destroy(v);
        }
        return say(took);
    }
    if (cmd == "callit" && n >= 4)
        return callit(a[0], std::atoi(a[1]), a[2], std::atoi(a[3]));
    if (cmd == "hog" && n >= 1)
        return hog(std::atoi(a[0]));
    std::fputs("regcall: unknown command or missing arguments\n", stderr);
    return 2;
}
