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
};

#endif
