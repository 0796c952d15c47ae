/*
 * Opens UDP ends and hands out further ends that use the same socket. A service end binds its
 * name, while a client end resolves its peer first and then borrows a descriptor or opens one.
 * closefd records whether an object closes the socket, and borrowers work only while the owner
 * keeps it open.
 */
#include "net/Udp.h"

#include <netinet/in.h>
#include <unistd.h>

#include "net/Dump.h"
#include "net/IPaddr.h"
#include "net/SockOps.h"

Udp::~Udp()
{
    if (fd >= 0 && closefd)
        close(fd);
    delete u_sndaddr;
    delete u_rcvaddr;
}

int Udp::svc_create(const char* name, int given)
{
    // -1 asks for a new socket; another descriptor is taken as already bound, so bind is skipped
    // for it.
    bool made = given == -1;
    fd = made ? sockops::socket_cloexec(AF_INET, SOCK_DGRAM) : given;
    if (fd < 0)
        return -1;
    // Owned from here on, so a failure below still releases it.
    closefd = 1;
    if (!made && sockops::set_cloexec(fd) < 0)
        return -1;
    u_rcvaddr = new IPaddr(name ? name : "*/0");
    if (!u_rcvaddr->addr())
        return -1;
    if (made && bind(fd, u_rcvaddr->addr(), static_cast<socklen_t>(u_rcvaddr->addrlen())) < 0)
        return -1;
    // Port 0 lets the kernel choose at bind, so the address is read back to make rcvaddr() show
    // the real port.
    if (u_rcvaddr->iaddr()->sin_port == 0 &&
        sockops::local_name(fd, u_rcvaddr->addr(), u_rcvaddr->addrlen()) < 0)
        return -1;
    connected = 1;
    return 0;
}

int Udp::clnt_create(const char* name, int shared)
{
    u_sndaddr = new IPaddr(name);
    // A name that yields no address fails here, before a socket is opened.
    if (!u_sndaddr->addr())
        return -1;
    if (shared != -1) {
        fd = shared;
        closefd = 0;
    } else {
        fd = sockops::socket_cloexec(AF_INET, SOCK_DGRAM);
        closefd = 1;
    }
    if (fd < 0)
        return -1;
    u_rcvaddr = new IPaddr(u_sndaddr);
    connected = 1;
    // Linux drops the rest of a datagram that does not fit the read
    // buffer, which is the message-discard mode wanted here.
    return 0;
}

Network* Udp::create(NetAddr* peer)
{
    IPaddr* ip = static_cast<IPaddr*>(peer);
    Udp* u = new Udp;
    // Two separate copies are needed because the destructor deletes both pointers, and peer itself
    // is not taken over.
    u->u_rcvaddr = new IPaddr(ip);
    u->u_sndaddr = new IPaddr(ip);
    u->fd = fd;
    u->closefd = 0;
    u->connected = 1;
    return u;
}

NetAddr* Udp::sndaddr()
{
    return u_sndaddr;
}

NetAddr* Udp::rcvaddr()
{
    return u_rcvaddr;
}

NetAddr* Udp::locaddr()
{
    return IPaddr::local(fd);
}

ConfProto Udp::protocol()
{
    return CP_UDP;
}

void Udp::debug(int indent)
{
    net_dump(indent, "Udp=%lx", net_id(this));
    net_dump_addr(indent, "Udp::u_sndaddr", u_sndaddr);
    net_dump_addr(indent, "Udp::u_rcvaddr", u_rcvaddr);
}
