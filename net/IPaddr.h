#ifndef NET_IPADDR_H
#define NET_IPADDR_H

#include <netinet/in.h>

#include "net/NetAddr.h"

// An IPv4 address and port. Text form "host/port"; "*" or an empty host
// is the wildcard address, and a text of digits only is the wildcard
// address with that port.
class IPaddr : public NetAddr {
public:
    explicit IPaddr(const char* text);
    IPaddr(sockaddr* sa, int len);
    explicit IPaddr(IPaddr* other);
    ~IPaddr() override;

    // 0, or -1 with i_addr null when the host cannot be resolved.
    int mkaddr(const char* host, unsigned short port);
    static sockaddr* newaddr(int* len);
    // The local end of a socket, owned by the caller; null on failure.
    static IPaddr* local(int fd);

    NetAddr* netaddr(sockaddr* sa, int len) override;
    sockaddr* alloc(int* len) override;
    sockaddr* addr() override;
    int addrlen() override;
    Attribute* nm2av(ConfProto proto) override;
    char* mkname(char* buf, size_t size) override;
    void debug(int indent) override;

    sockaddr_in* iaddr() { return i_addr; }

    sockaddr_in* i_addr = nullptr;
};

#endif
