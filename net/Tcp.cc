#include "net/Tcp.h"

#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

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
    if (made && (bind(fd, t_rcvaddr->addr(), static_cast<socklen_t>(t_rcvaddr->addrlen())) < 0 ||
                 listen(fd, 10) < 0))
        return -1;
    if (t_rcvaddr->iaddr()->sin_port == 0 &&
        sockops::local_name(fd, t_rcvaddr->addr(), t_rcvaddr->addrlen()) < 0)
        return -1;
    connected = 0;
    return 0;
}

int Tcp::clnt_create(const char* name, int)
{
    t_sndaddr = new IPaddr(name);
    if (!t_sndaddr->addr())
        return -1;
    fd = sockops::socket_cloexec(AF_INET, SOCK_STREAM);
    if (fd < 0)
        return -1;
    int r = connect(fd, t_sndaddr->addr(), static_cast<socklen_t>(t_sndaddr->addrlen()));
    if (r < 0 && errno == EINTR) {
        // The connection goes on in the background; wait for its outcome.
        int err = 0;
        socklen_t len = sizeof err;
        if (sockops::wait_ready(fd, POLLOUT, s_timeout_ms) == 1 &&
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
            r = 0;
    }
    if (r < 0) {
        close(fd);
        fd = -1;
        return -1;
    }
    delete t_rcvaddr;
    t_rcvaddr = new IPaddr(t_sndaddr);
    connected = 1;
    return 0;
}

Network* Tcp::create(NetAddr* peer)
{
    Tcp* t = new Tcp;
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
