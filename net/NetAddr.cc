/*
 * Supplies the do-nothing defaults of an address kind: null pointers and a length of 0 until a
 * subclass overrides them.
 */
#include "net/NetAddr.h"

NetAddr::~NetAddr() = default;

NetAddr* NetAddr::netaddr(sockaddr*, int)
{
    return nullptr;
}

sockaddr* NetAddr::alloc(int*)
{
    return nullptr;
}

sockaddr* NetAddr::addr()
{
    return nullptr;
}

int NetAddr::addrlen()
{
    return 0;
}

Attribute* NetAddr::nm2av(ConfProto)
{
    return nullptr;
}

char* NetAddr::mkname(char*, size_t)
{
    return nullptr;
}

void NetAddr::debug(int) {}
