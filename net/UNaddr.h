#ifndef NET_UNADDR_H
#define NET_UNADDR_H

#include "net/NetAddr.h"

// A Unix-domain path. The raw buffer is the family, the path and a
// terminating zero byte that addrlen() does not count.
class UNaddr : public NetAddr {
public:
    explicit UNaddr(const char* path);
    UNaddr(sockaddr* sa, int len);
    explicit UNaddr(UNaddr* other);
    ~UNaddr() override;

    int mkaddr(const char* path);
    static sockaddr* newaddr(int* len);
    // The path inside the raw buffer.
    const char* path() const;

    NetAddr* netaddr(sockaddr* sa, int len) override;
    sockaddr* alloc(int* len) override;
    sockaddr* addr() override;
    int addrlen() override;
    Attribute* nm2av(ConfProto proto) override;
    char* mkname(char* buf, size_t size) override;
    void debug(int indent) override;

    int u_len = 0;
    char* u_addr = nullptr;
};

#endif
