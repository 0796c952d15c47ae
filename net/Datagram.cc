/*
 * Moves whole datagrams, raw or XDR-encoded, over a socket and works out which Network object
 * stands for the sender of the waiting one. Reads pass through recv_datagram and the XDR send ends
 * in the raw send, so the retries on EINTR and EAGAIN sit in two loops. getsender only peeks when
 * it returns an object, so the caller still has to call a recv to take the datagram off the
 * socket. New senders join the list, where later datagrams from the same address find them.
 */
#include "net/Datagram.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/NetAddr.h"
#include "net/SockOps.h"
#include "util/DList.h"

namespace {

// A socket that says EAGAIN is non-blocking; wait this long for it
// rather than spinning.
const int kRetryMs = 1000;

}  // namespace

// Leaves fd open even when closefd is set; closing falls to the derived class, as in Multicast's
// destructor.
Datagram::~Datagram() = default;

// Virtual so that output can use another socket than input: Multicast overrides this one and still
// receives on fd.
int Datagram::getsfd()
{
    return fd;
}

int Datagram::getrfd()
{
    return fd;
}

int Datagram::is_connected()
{
    return connected;
}

int Datagram::close_fd()
{
    return closefd;
}

Attribute* Datagram::nm2av(NetAddr* a)
{
    if (!a || protocol() == CP_NONE)
        return nullptr;
    return a->nm2av(protocol());
}

int Datagram::send(char* buf, int len)
{
    if (len < 1)
        return len;
    NetAddr* to = sndaddr();
    if (!to || !to->addr()) {
        errno = EDESTADDRREQ;
        std::perror("Datagram::send");
        return -1;
    }
    for (;;) {
        ssize_t n = sendto(getsfd(), buf, static_cast<size_t>(len), 0, to->addr(),
                           static_cast<socklen_t>(to->addrlen()));
        if (n == len)
            return len;
        if (n >= 0) {
            // A datagram is never split: what was not taken is not sent
            // as a second datagram.
            std::fprintf(stderr, "Datagram::send: %d of %d bytes sent\n", static_cast<int>(n), len);
            return -1;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN && sockops::wait_ready(getsfd(), POLLOUT, kRetryMs) == 1)
            continue;
        std::perror("Datagram::send");
        return -1;
    }
}

int Datagram::recv_datagram(char* buf, int len, int flags, sockaddr* from, int* fromlen,
                            const char* what)
{
    for (;;) {
        // Set again on each try, since recvfrom reads the buffer size from it and writes the
        // address length back.
        socklen_t fl = from ? static_cast<socklen_t>(*fromlen) : 0;
        // MSG_TRUNC makes recvfrom return the real length, so a 9000-byte datagram read into 8800
        // bytes gives 9000 and callers can detect the cut.
        ssize_t n = recvfrom(getrfd(), buf, static_cast<size_t>(len), flags | MSG_TRUNC, from,
                             from ? &fl : nullptr);
        if (n >= 0) {
            if (from)
                *fromlen = static_cast<int>(fl);
            return static_cast<int>(n);
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN && sockops::wait_ready(getrfd(), POLLIN, kRetryMs) == 1)
            continue;
        std::perror(what);
        return -1;
    }
}

int Datagram::recv(char* buf, int len)
{
    if (len < 0)
        len = 0;
    int n = recv_datagram(buf, len, 0, nullptr, nullptr, "Datagram::recv");
    // The part of a datagram that did not fit is gone.
    return n > len ? len : n;
}

// Gives the encoded byte count on success, unlike the XDR recv, which gives 0. An object that does
// not fit in XDR_MAX bytes fails to encode and nothing is sent.
int Datagram::send(xdrproc_t proc, void* obj)
{
    char buf[XDR_MAX];
    XDR x;
    xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
    int result = -1;
    if (proc(&x, obj))
        result = send(buf, static_cast<int>(xdr_getpos(&x)));
    xdr_destroy(&x);
    return result;
}

int Datagram::recv(xdrproc_t proc, void* obj)
{
    char buf[XDR_MAX];
    int n = recv_datagram(buf, sizeof buf, 0, nullptr, nullptr, "Datagram::recv");
    // A cut datagram would decode as a different, shorter object.
    if (n < 0 || n > static_cast<int>(sizeof buf))
        return -1;
    XDR x;
    xdrmem_create(&x, buf, static_cast<u_int>(n), XDR_DECODE);
    bool_t ok = proc(&x, obj);
    xdr_destroy(&x);
    return ok ? 0 : -1;
}

Network* Datagram::getsender()
{
    NetAddr* mine = rcvaddr();
    if (!mine)
        return nullptr;
    int fromlen = 0;
    sockaddr* from = mine->alloc(&fromlen);
    if (!from)
        return nullptr;
    std::memset(from, 0, static_cast<size_t>(fromlen));
    char byte;
    // One byte of buffer is enough, because the result is the datagram's full length and so 0
    // means it is truly empty.
    int n = recv_datagram(&byte, 1, MSG_PEEK, from, &fromlen, "Datagram::getsender: recvfrom");
    if (n < 0) {
        std::free(from);
        return nullptr;
    }
    if (n == 0) {
        // An empty datagram keeps the socket readable until it is read.
        recv_datagram(&byte, 0, 0, nullptr, nullptr, "Datagram::getsender: recvfrom");
        std::free(from);
        return nullptr;
    }

    DList* l = list;
    Network* found = nullptr;
    int unknown = 0;
    // Without a list the loop runs once, on this object.
    for (DListNode* p = l ? l->head : this; p; p = l ? p->next : nullptr) {
        Network* net = static_cast<Network*>(p);
        NetAddr* ra = net->rcvaddr();
        // The length test keeps memcmp inside the stored address.
        if (!found && ra && ra->addr() && ra->addrlen() >= fromlen &&
            std::memcmp(ra->addr(), from, static_cast<size_t>(fromlen)) == 0)
            found = net;
        Datagram* d = dynamic_cast<Datagram*>(net);
        if (d && d->d_unknown && !d->client)
            ++unknown;
    }
    if (found || !l) {
        std::free(from);
        return found;
    }
    // With 64 unclaimed senders listed, a 65th is refused and its datagram read away, so it does
    // not keep the socket readable.
    if (unknown >= MAX_UNKNOWN_SENDERS) {
        if (!d_warned)
            std::fprintf(stderr,
                         "Datagram::getsender: too many unknown senders, "
                         "their datagrams are dropped\n");
        d_warned = true;
        recv_datagram(&byte, 1, 0, nullptr, nullptr, "Datagram::getsender: recvfrom");
        std::free(from);
        return nullptr;
    }
    // peer is temporary: create must take its own copy, as Multicast::create does, because it is
    // deleted right after.
    NetAddr* peer = mine->netaddr(from, fromlen);
    std::free(from);
    Network* net = peer ? create(peer) : nullptr;
    delete peer;
    if (!net)
        return nullptr;
    if (Datagram* d = dynamic_cast<Datagram*>(net))
        d->d_unknown = true;
    l->append(net);
    return net;
}
