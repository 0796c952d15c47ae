#ifndef NET_DATAGRAM_H
#define NET_DATAGRAM_H

#include "net/Network.h"

struct Attribute;

// What the datagram kinds share: one socket, datagram input and output
// (raw or XDR), and naming the sender of the waiting datagram. A datagram
// goes out whole or not at all.
class Datagram : public Network {
public:
    // Largest XDR object a datagram carries.
    enum { XDR_MAX = 8800 };
    // Unknown senders kept per list; datagrams of further ones are dropped.
    enum { MAX_UNKNOWN_SENDERS = 64 };

    Datagram() = default;
    ~Datagram() override;

    int getsfd() override;
    int getrfd() override;
    Network* getsender() override;
    int is_connected() override;
    int close_fd() override;
    int send(xdrproc_t proc, void* obj) override;
    int send(char* buf, int len) override;
    int recv(xdrproc_t proc, void* obj) override;
    int recv(char* buf, int len) override;
    // The attribute list that announces a for this kind of network.
    virtual Attribute* nm2av(NetAddr* a);

    int fd = -1;
    short connected = 0;
    short closefd = 0;
    // Made by getsender for a sender no user had claimed yet.
    bool d_unknown = false;

protected:
    // One datagram into buf (at most len bytes), its sender into the
    // rcvaddr() kind of buffer when from is set. Returns the datagram's
    // full length, which may exceed len, or -1.
    int recv_datagram(char* buf, int len, int flags, sockaddr* from, int* fromlen,
                      const char* what);

private:
    bool d_warned = false;
};

#endif
