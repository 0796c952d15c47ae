/*
 * Provides the IPv4 TCP kind of Stream: a listening end, a dialled connection, or one taken over
 * as an open descriptor. For accepted connections Stream::getrqt calls create and then fills in
 * the descriptor and state itself. The object owns both addresses, and on a connected end both are
 * built from the peer's.
 */
#include "net/Tcp.h"

#include <netinet/in.h>
#include <unistd.h>

#include "net/Dump.h"
#include "net/IPaddr.h"
#include "net/SockOps.h"

Tcp::~Tcp()
{
    delete t_sndaddr;
    delete t_rcvaddr;
}

int Tcp::svc_create(const char* name, int given)
{
    bool made = given == -1;
    fd = made ? sockops::socket_cloexec(AF_INET, SOCK_STREAM) : given;
    if (fd < 0 || (!made && sockops::set_cloexec(fd) < 0))
        return -1;
    t_rcvaddr = new IPaddr(name ? name : "*/0");
    if (!t_rcvaddr->addr())
        return -1;
    // A descriptor handed in is neither bound nor put to listening here, so it must arrive that
    // way.
    if (made && (bind(fd, t_rcvaddr->addr(), static_cast<socklen_t>(t_rcvaddr->addrlen())) < 0 ||
                 listen(fd, 10) < 0))
        return -1;
    // Port 0 lets the system choose, so the port actually bound is read back into t_rcvaddr.
    if (t_rcvaddr->iaddr()->sin_port == 0 &&
        sockops::local_name(fd, t_rcvaddr->addr(), t_rcvaddr->addrlen()) < 0)
        return -1;
    connected = 0;
    return 0;
}

// Returns a connected descriptor that the caller must close, or -1 with nothing left open.
int Tcp::dial(IPaddr* to, int ms)
{
    if (!to || !to->addr())
        return -1;
    int s = sockops::socket_cloexec(AF_INET, SOCK_STREAM);
    if (s < 0)
        return -1;
    if (sockops::connect_within(s, to->addr(), to->addrlen(), ms) < 0) {
        close(s);
        return -1;
    }
    return s;
}

int Tcp::clnt_create(const char* name, int)
{
    t_sndaddr = new IPaddr(name);
    fd = dial(t_sndaddr, t_connect_ms);
    if (fd < 0)
        return -1;
    delete t_rcvaddr;
    t_rcvaddr = new IPaddr(t_sndaddr);
    connected = 1;
    return 0;
}

// Owns the given descriptor from the call on: it is closed here when the name yields no address,
// so the caller must not close it after a failure.
int Tcp::adopt(const char* name, int given)
{
    delete t_sndaddr;
    t_sndaddr = new IPaddr(name);
    if (given < 0 || !t_sndaddr->addr()) {
        if (given >= 0)
            close(given);
        return -1;
    }
    fd = given;
    delete t_rcvaddr;
    t_rcvaddr = new IPaddr(t_sndaddr);
    connected = 1;
    return 0;
}

Network* Tcp::create(NetAddr* peer)
{
    Tcp* t = new Tcp;
    // The cast is unchecked, so peer must be an IPaddr.
    t->t_sndaddr = new IPaddr(static_cast<IPaddr*>(peer));
    t->t_rcvaddr = new IPaddr(static_cast<IPaddr*>(peer));
    return t;
}

NetAddr* Tcp::sndaddr()
{
    return t_sndaddr;
}

NetAddr* Tcp::rcvaddr()
{
    return t_rcvaddr;
}

NetAddr* Tcp::locaddr()
{
    return IPaddr::local(fd);
}

ConfProto Tcp::protocol()
{
    return CP_TCP;
}

void Tcp::debug(int indent)
{
    net_dump(indent, "Tcp=%lx", net_id(this));
    net_dump_addr(indent, "Tcp::t_sndaddr", t_sndaddr);
    net_dump_addr(indent, "Tcp::t_rcvaddr", t_rcvaddr);
}
