/*
 * Keeps an IPv4 address and port in one heap-allocated sockaddr_in, in network byte order, and
 * converts it from and to text. The text constructor splits its input and leaves the host part to
 * mkaddr, which is where names are resolved. A host that cannot be resolved leaves i_addr null, so
 * users of a text-built address have to check it. The buffers come from newaddr and are released
 * with free, including those alloc hands to Datagram::getsender.
 */
#include "net/IPaddr.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conf/Attribute.h"
#include "net/Dump.h"

namespace {

// The decimal number at p, kept modulo 2^16 as a 16-bit port field would
// keep it; stops at the first character that is not a digit.
unsigned short port_of(const char* p)
{
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    unsigned v = 0;
    // Masking at every digit gives the same result as one modulo at the end, without overflow:
    // "65537" yields 1, and "-1" yields 65535 through the negation below. Stopping at a non-digit
    // lets "5000/3" yield 5000, so a trailing time-to-live field does no harm.
    for (; *p >= '0' && *p <= '9'; ++p)
        v = (v * 10 + static_cast<unsigned>(*p - '0')) & 0xffffu;
    return static_cast<unsigned short>(negative ? (0x10000u - v) & 0xffffu : v);
}

bool all_digits(const char* p)
{
    // Empty text must not count as a number; it goes on to mkaddr as an empty host with port 0.
    if (!*p)
        return false;
    for (; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

}  // namespace

IPaddr::IPaddr(const char* text)
{
    if (!text)
        text = "";
    const char* slash = std::strchr(text, '/');
    if (slash) {
        std::string host(text, static_cast<size_t>(slash - text));
        // The result is not passed on, as a constructor returns nothing; failure shows as a null
        // i_addr.
        mkaddr(host.c_str(), port_of(slash + 1));
    } else if (all_digits(text)) {
        mkaddr(nullptr, port_of(text));
    } else {
        mkaddr(text, 0);
    }
}

// The length argument is ignored: sizeof(sockaddr_in) bytes are copied, so sa must point to at
// least that many. A null sa leaves the record all zero, address family included.
IPaddr::IPaddr(sockaddr* sa, int)
{
    int len;
    i_addr = reinterpret_cast<sockaddr_in*>(newaddr(&len));
    if (sa)
        std::memcpy(i_addr, sa, sizeof(sockaddr_in));
}

IPaddr::IPaddr(IPaddr* other)
{
    int len;
    i_addr = reinterpret_cast<sockaddr_in*>(newaddr(&len));
    if (other && other->i_addr)
        std::memcpy(i_addr, other->i_addr, sizeof(sockaddr_in));
}

IPaddr::~IPaddr()
{
    std::free(i_addr);
}

int IPaddr::mkaddr(const char* host, unsigned short port)
{
    std::free(i_addr);
    int len;
    i_addr = reinterpret_cast<sockaddr_in*>(newaddr(&len));
    i_addr->sin_family = AF_INET;
    i_addr->sin_port = htons(port);
    // Only the first character is tested, so any host beginning with '*' becomes the wildcard.
    if (!host || !*host || *host == '*') {
        i_addr->sin_addr.s_addr = htonl(INADDR_ANY);
        return 0;
    }
    // Dotted addresses are settled here, so they never wait on the resolver.
    if (inet_pton(AF_INET, host, &i_addr->sin_addr) == 1)
        return 0;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    bool found = false;
    if (getaddrinfo(host, nullptr, &hints, &res) == 0) {
        for (addrinfo* r = res; r; r = r->ai_next) {
            // Only a whole IPv4 address fits the 4-byte field.
            if (r->ai_family == AF_INET && r->ai_addrlen == sizeof(sockaddr_in)) {
                i_addr->sin_addr = reinterpret_cast<sockaddr_in*>(r->ai_addr)->sin_addr;
                found = true;
                break;
            }
        }
        freeaddrinfo(res);
    }
    if (found)
        return 0;
    // Dropping the half-filled record stops it from passing for the wildcard address, as its
    // address field may still be zero.
    std::free(i_addr);
    i_addr = nullptr;
    return -1;
}

sockaddr* IPaddr::newaddr(int* len)
{
    *len = sizeof(sockaddr_in);
    return static_cast<sockaddr*>(std::calloc(1, sizeof(sockaddr_in)));
}

IPaddr* IPaddr::local(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) < 0)
        return nullptr;
    return new IPaddr(reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

NetAddr* IPaddr::netaddr(sockaddr* sa, int len)
{
    return new IPaddr(sa, len);
}

sockaddr* IPaddr::alloc(int* len)
{
    return newaddr(len);
}

sockaddr* IPaddr::addr()
{
    return reinterpret_cast<sockaddr*>(i_addr);
}

int IPaddr::addrlen()
{
    return sizeof(sockaddr_in);
}

Attribute* IPaddr::nm2av(ConfProto proto)
{
    char name[32];
    return av_create(AT_PROTO, AT_INTEGER, static_cast<int>(proto), AT_ADDR, AT_STRING,
                     mkname(name, sizeof name), 0);
}

char* IPaddr::mkname(char* buf, size_t size)
{
    if (!buf || size == 0)
        return buf;
    char dotted[INET_ADDRSTRLEN] = "0.0.0.0";
    unsigned short port = 0;
    if (i_addr) {
        inet_ntop(AF_INET, &i_addr->sin_addr, dotted, sizeof dotted);
        port = ntohs(i_addr->sin_port);
    }
    std::snprintf(buf, size, "%s/%hu", dotted, port);
    return buf;
}

void IPaddr::debug(int indent)
{
    char name[32];
    net_dump(indent, "IPaddr=%lx", net_id(this));
    if (i_addr)
        net_dump(indent, "IPaddr::i_addr=%s", mkname(name, sizeof name));
    else
        net_dump(indent, "IPaddr::i_addr=0");
}
