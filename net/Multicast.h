#ifndef NET_MULTICAST_H
#define NET_MULTICAST_H

#include <net/if.h>

#include "net/Datagram.h"

class IPaddr;

// One IP multicast group of a conference. The service end owns a receive
// socket joined to the group on every multicast-capable interface and a
// send socket bound to this host's own address, which is the source
// address receivers tell the senders apart by. Client ends and per-peer
// networks only hold a remote participant's source address and share the
// receive socket.
class Multicast : public Datagram {
public:
    Multicast() = default;
    ~Multicast() override;

    // name: "group/port" or "group/port/ttl".
    int svc_create(const char* name, int fd) override;
    // name: a remote participant's announced source address, "host/port".
    int clnt_create(const char* name, int fd) override;
    Network* create(NetAddr* peer) override;
    int getsfd() override;
    NetAddr* sndaddr() override;
    NetAddr* rcvaddr() override;
    NetAddr* locaddr() override;
    ConfProto protocol() override;
    void debug(int indent) override;

    int set_ttl(int ttl);
    int set_loopback(int on);

    // The group and port sends go to.
    IPaddr* m_sndaddr = nullptr;
    // The address that identifies a sender (see above).
    IPaddr* m_rcvaddr = nullptr;
    int m_sfd = -1;

private:
    int bind_send_socket();
};

// Operations for foreachinterface: arg is the Multicast whose group is
// joined or left on the interface; 0 when it was, else -1.
int join_group(int fd, ifreq* rec, void* arg);
int leave_group(int fd, ifreq* rec, void* arg);

#endif
