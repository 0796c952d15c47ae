/*
 * Holds one host entry: its own copy of the name, and an IPv4 address in host byte order, cut to
 * 32 bits because unsigned long may be wider.
 */
#include "conf/Hlist.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "net/Dump.h"

Hlist::Hlist(const char* host, unsigned long addr)
    : h_host(host ? strdup(host) : nullptr), h_addr(addr & 0xffffffffUL)
{
}

Hlist::~Hlist()
{
    std::free(h_host);
}

void Hlist::debug(int indent)
{
    in_addr a;
    a.s_addr = htonl(static_cast<uint32_t>(h_addr));
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a, text, sizeof text);
    net_dump(indent, "Hlist::h_host=%s(%s)", h_host ? h_host : "<nil>", text);
}
