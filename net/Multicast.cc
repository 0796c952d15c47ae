#include "net/Multicast.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "net/Dump.h"
#include "net/IPaddr.h"
#include "net/Intface.h"
#include "net/SockOps.h"

namespace {

// The time-to-live part of "group/port/ttl": 1 without a third field, -1
// when the field is not a number from 0 to 255.
int ttl_of(const char* name)
{
    const char* first = std::strchr(name, '/');
    const char* second = first ? std::strchr(first + 1, '/') : nullptr;
    if (!second)
        return 1;
    const char* p = second + 1;
    if (!*p)
        return -1;
    int ttl = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        ttl = ttl * 10 + (*p - '0');
        if (ttl > 255)
            return -1;
    }
    return ttl;
}

bool is_loopback(const IPaddr* a)
{
    return (ntohl(a->i_addr->sin_addr.s_addr) >> 24) == 127;
}

// True when the record is an up, non-loopback, multicast-capable
// interface; its address is then in *out.
bool multicast_interface(int fd, ifreq* rec, in_addr* out)
{
    ifreq q = *rec;
    if (ioctl(fd, SIOCGIFFLAGS, &q) < 0)
        return false;
    unsigned flags = static_cast<unsigned short>(q.ifr_flags);
    if (!(flags & IFF_UP) || (flags & IFF_LOOPBACK) || !(flags & IFF_MULTICAST))
        return false;
    *out = reinterpret_cast<sockaddr_in*>(&rec->ifr_addr)->sin_addr;
    return true;
}

int membership(int fd, ifreq* rec, void* arg, int option)
{
    in_addr ifaddr;
    if (!multicast_interface(fd, rec, &ifaddr))
        return -1;
    ip_mreq m{};
    m.imr_multiaddr = static_cast<Multicast*>(arg)->m_sndaddr->iaddr()->sin_addr;
    m.imr_interface = ifaddr;
    return setsockopt(fd, IPPROTO_IP, option, &m, sizeof m) < 0 ? -1 : 0;
}

// foreachinterface operation that stops at the first multicast-capable
// interface: succeeds once, with the address in arg.
int first_multicast(int fd, ifreq* rec, void* arg)
{
    in_addr* found = static_cast<in_addr*>(arg);
    if (found->s_addr != htonl(INADDR_ANY))
        return -1;
    return multicast_interface(fd, rec, found) ? 0 : -1;
}

}  // namespace

int join_group(int fd, ifreq* rec, void* arg)
{
    return membership(fd, rec, arg, IP_ADD_MEMBERSHIP);
}

int leave_group(int fd, ifreq* rec, void* arg)
{
    return membership(fd, rec, arg, IP_DROP_MEMBERSHIP);
}

Multicast::~Multicast()
{
    if (closefd && fd >= 0) {
        if (m_sndaddr && m_sndaddr->i_addr)
            foreachinterface(fd, leave_group, this);
        close(fd);
    }
    connected = 0;
    if (m_sfd >= 0)
        close(m_sfd);
    delete m_sndaddr;
    delete m_rcvaddr;
}

int Multicast::svc_create(const char* name, int given)
{
    if (given != -1) {
        std::fprintf(stderr, "Multicast: bound socket is not implemented!\n");
        return -1;
    }
    if (!name)
        return -1;
    int ttl = ttl_of(name);
    if (ttl < 0) {
        std::fprintf(stderr, "Multicast: bad time-to-live in \"%s\"\n", name);
        return -1;
    }
    m_sndaddr = new IPaddr(name);
    if (!m_sndaddr->i_addr || (ntohl(m_sndaddr->i_addr->sin_addr.s_addr) >> 28) != 0xe)
        return -1;

    fd = sockops::socket_cloexec(AF_INET, SOCK_DGRAM);
    if (fd < 0)
        return -1;
    connected = 1;
    closefd = 1;
    int one = 1, zero = 0;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0)
        return -1;
    // Otherwise a socket bound to the wildcard address hears every group
    // that anyone on this host joined on the same port.
    if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof zero) < 0)
        return -1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = m_sndaddr->i_addr->sin_port;
    if (bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) < 0)
        return -1;
    foreachinterface(fd, join_group, this);

    m_sfd = sockops::socket_cloexec(AF_INET, SOCK_DGRAM);
    if (m_sfd < 0 || bind_send_socket() < 0)
        return -1;
    set_loopback(0);
    if (set_ttl(ttl) < 0)
        return -1;
    return 0;
}

// The send socket is bound to the first real multicast interface, and the
// kernel is told to send through it: one bound to a loopback address
// never reaches the group. The interfaces are asked, never the resolver
// for the node name, which may not answer (and often names loopback).
int Multicast::bind_send_socket()
{
    // A host without a real interface can still take part on its own
    // loopback.
    m_rcvaddr = new IPaddr("127.0.0.1/0");
    if (!m_rcvaddr->i_addr)
        return -1;
    in_addr found{};
    if (foreachinterface(m_sfd, first_multicast, &found) > 0)
        m_rcvaddr->i_addr->sin_addr = found;
    if (!is_loopback(m_rcvaddr)) {
        in_addr via = m_rcvaddr->i_addr->sin_addr;
        if (setsockopt(m_sfd, IPPROTO_IP, IP_MULTICAST_IF, &via, sizeof via) < 0)
            return -1;
    }
    if (bind(m_sfd, m_rcvaddr->addr(), static_cast<socklen_t>(m_rcvaddr->addrlen())) < 0)
        return -1;
    return sockops::local_name(m_sfd, m_rcvaddr->addr(), m_rcvaddr->addrlen());
}

int Multicast::clnt_create(const char* name, int shared)
{
    m_rcvaddr = new IPaddr(name);
    if (!m_rcvaddr->i_addr)
        return -1;
    connected = 0;
    closefd = 0;
    fd = shared;
    return 0;
}

Network* Multicast::create(NetAddr* peer)
{
    Multicast* m = new Multicast;
    m->m_rcvaddr = new IPaddr(static_cast<IPaddr*>(peer));
    if (m_sndaddr)
        m->m_sndaddr = new IPaddr(m_sndaddr);
    m->fd = fd;
    m->connected = 0;
    m->closefd = 0;
    return m;
}

int Multicast::getsfd()
{
    return m_sfd;
}

NetAddr* Multicast::sndaddr()
{
    return m_sndaddr;
}

NetAddr* Multicast::rcvaddr()
{
    return m_rcvaddr;
}

NetAddr* Multicast::locaddr()
{
    return IPaddr::local(m_sfd);
}

ConfProto Multicast::protocol()
{
    return CP_MULTICAST;
}

int Multicast::set_ttl(int ttl)
{
    // The option is one byte: a larger value would wrap, not widen.
    if (ttl < 0 || ttl > 255)
        return -1;
    unsigned char t = static_cast<unsigned char>(ttl);
    return setsockopt(m_sfd, IPPROTO_IP, IP_MULTICAST_TTL, &t, sizeof t) < 0 ? -1 : 0;
}

int Multicast::set_loopback(int on)
{
    unsigned char l = on ? 1 : 0;
    return setsockopt(m_sfd, IPPROTO_IP, IP_MULTICAST_LOOP, &l, sizeof l) < 0 ? -1 : 0;
}

void Multicast::debug(int indent)
{
    net_dump(indent, "Multicast=%lx", net_id(this));
    net_dump_addr(indent, "Multicast::m_sndaddr", m_sndaddr);
    net_dump_addr(indent, "Multicast::m_rcvaddr", m_rcvaddr);
    net_dump(indent, "Multicast::m_sfd=%d", m_sfd);
}
