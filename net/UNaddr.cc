/*
 * Holds a Unix-domain socket address in one heap buffer laid out so that it can go straight to
 * bind or connect. The constructors each allocate a buffer of their own, so a copy outlives its
 * source and the destructor has just one block to free. Naming, attributes and dumps all read the
 * text through path().
 */
#include "net/UNaddr.h"

#include <sys/un.h>

#include <cstdlib>
#include <cstring>

#include "conf/Attribute.h"
#include "net/Dump.h"

UNaddr::UNaddr(const char* path)
{
    mkaddr(path);
}

UNaddr::UNaddr(sockaddr* sa, int len)
{
    // A null or empty address still gets one zeroed byte, so there is a buffer to read and to
    // free.
    if (len < 0 || !sa)
        len = 0;
    // The system reports the full length even when it had to cut the
    // address to fit the buffer it was given.
    if (len > static_cast<int>(sizeof(sockaddr_un)))
        len = sizeof(sockaddr_un);
    u_len = len;
    u_addr = static_cast<char*>(std::calloc(1, static_cast<size_t>(u_len) + 1));
    if (len)
        std::memcpy(u_addr, sa, static_cast<size_t>(len));
}

UNaddr::UNaddr(UNaddr* other)
{
    u_len = other ? other->u_len : 0;
    u_addr = static_cast<char*>(std::calloc(1, static_cast<size_t>(u_len) + 1));
    if (u_len)
        std::memcpy(u_addr, other->u_addr, static_cast<size_t>(u_len) + 1);
}

UNaddr::~UNaddr()
{
    std::free(u_addr);
}

int UNaddr::mkaddr(const char* path)
{
    if (!path)
        path = "";
    size_t n = std::strlen(path);
    std::free(u_addr);
    // For "/tmp/x" n is 6, so u_len becomes 8 and 9 bytes are allocated, the last one staying zero
    // to end the path.
    u_len = static_cast<int>(n + 2);
    u_addr = static_cast<char*>(std::calloc(1, n + 3));
    sa_family_t family = AF_UNIX;
    std::memcpy(u_addr, &family, sizeof family);
    std::memcpy(u_addr + 2, path, n);
    return 0;
}

sockaddr* UNaddr::newaddr(int* len)
{
    *len = sizeof(sockaddr_un);
    return static_cast<sockaddr*>(std::malloc(sizeof(sockaddr_un)));
}

const char* UNaddr::path() const
{
    // Two bytes or fewer hold no more than the family, so there is no path to point at.
    return u_len > 2 ? u_addr + 2 : "";
}

NetAddr* UNaddr::netaddr(sockaddr* sa, int len)
{
    return new UNaddr(sa, len);
}

sockaddr* UNaddr::alloc(int* len)
{
    return newaddr(len);
}

sockaddr* UNaddr::addr()
{
    return reinterpret_cast<sockaddr*>(u_addr);
}

int UNaddr::addrlen()
{
    return u_len;
}

Attribute* UNaddr::nm2av(ConfProto proto)
{
    return av_create(AT_PROTO, AT_INTEGER, static_cast<int>(proto), AT_ADDR, AT_STRING, path(), 0);
}

char* UNaddr::mkname(char* buf, size_t size)
{
    if (!buf || size == 0)
        return buf;
    // strncpy adds no terminator when the path fills the space, hence the explicit zero below.
    std::strncpy(buf, path(), size - 1);
    buf[size - 1] = 0;
    return buf;
}

void UNaddr::debug(int indent)
{
    net_dump(indent, "UNaddr=%lx", net_id(this));
    net_dump(indent, "UNaddr::u_len=%d", u_len);
    net_dump(indent, "UNaddr::u_addr=%s", path());
}
