#ifndef NET_UDP_H
#define NET_UDP_H

#include "net/Datagram.h"

class IPaddr;

// UDP. A service end owns its socket; client ends made with a shared
// descriptor and the per-sender networks of getsender use it without
// owning it, so destroying them never closes the channel's socket.
class Udp : public Datagram {
public:
    Udp() = default;
    ~Udp() override;

    int svc_create(const char* name, int fd) override;
    int clnt_create(const char* name, int fd) override;
    Network* create(NetAddr* peer) override;
    NetAddr* sndaddr() override;
    NetAddr* rcvaddr() override;
    NetAddr* locaddr() override;
    ConfProto protocol() override;
    void debug(int indent) override;

    // Where sends go.
    IPaddr* u_sndaddr = nullptr;
    // The bound local address of a service end, else the peer's address.
    IPaddr* u_rcvaddr = nullptr;
};

#endif
