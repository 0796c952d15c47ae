#ifndef NET_NETADDR_H
#define NET_NETADDR_H

#include <sys/socket.h>

#include <cstddef>

#include "net/ConfProto.h"

struct Attribute;

// One end of a transport: owns a raw socket address and can print it,
// describe it for the conference manager, and make a new address of its
// own kind from a raw address the system handed back.
class NetAddr {
public:
    NetAddr() = default;
    NetAddr(const NetAddr&) = delete;
    NetAddr& operator=(const NetAddr&) = delete;
    virtual ~NetAddr();

    virtual NetAddr* netaddr(sockaddr* sa, int len);
    // A fresh raw buffer of this kind's size, freed by the caller with free().
    virtual sockaddr* alloc(int* len);
    virtual sockaddr* addr();
    virtual int addrlen();
    virtual Attribute* nm2av(ConfProto proto);
    // The text form, cut to fit size bytes.
    virtual char* mkname(char* buf, size_t size);
    virtual void debug(int indent);
};

#endif
