#ifndef NET_TCP_H
#define NET_TCP_H

#include "net/Stream.h"

class IPaddr;

// TCP: a listening service end, or a connected end made by clnt_create
// or by accepting a request on a service end.
class Tcp : public Stream {
public:
    Tcp() = default;
    ~Tcp() override;

    int svc_create(const char* name, int fd) override;
    // The descriptor argument is not used.
    int clnt_create(const char* name, int fd) override;
    // A client end on a socket already connected to name (an address,
    // never a host to look up), taken over; 0, or -1 with it closed.
    int adopt(const char* name, int fd);
    // A new socket connected to the address within ms; -1 when it cannot
    // be had, refused or not, in that time.
    static int dial(IPaddr* to, int ms);
    Network* create(NetAddr* peer) override;
    NetAddr* sndaddr() override;
    NetAddr* rcvaddr() override;
    NetAddr* locaddr() override;
    ConfProto protocol() override;
    void debug(int indent) override;

    // The peer.
    IPaddr* t_sndaddr = nullptr;
    // The bound local end of a service end, else the peer.
    IPaddr* t_rcvaddr = nullptr;
    // A peer that drops the connection request is given up after this
    // long, as one that refuses it is at once.
    int t_connect_ms = 3000;
};

#endif
