#include "app/tests/RawUdp.h"

#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>

namespace livetest {

RawUdp::RawUdp()
{
    in_ = raw_copies(IPPROTO_UDP);
    out_ = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
}

RawUdp::~RawUdp()
{
    if (in_ >= 0)
        close(in_);
    if (out_ >= 0)
        close(out_);
}

bool RawUdp::catch_one(unsigned char first, size_t min_length, Datagram* out, int timeout_ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    unsigned char buf[65536];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p = {in_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        ssize_t n = recv(in_, buf, sizeof buf, 0);
        if (n < static_cast<ssize_t>(sizeof(iphdr)))
            continue;
        const iphdr* ip = reinterpret_cast<const iphdr*>(buf);
        size_t hl = ip->ihl * 4u;
        if (static_cast<size_t>(n) < hl + sizeof(udphdr))
            continue;
        const udphdr* udp = reinterpret_cast<const udphdr*>(buf + hl);
        const unsigned char* data = buf + hl + sizeof(udphdr);
        size_t len = static_cast<size_t>(n) - hl - sizeof(udphdr);
        if (len < min_length || data[0] != first)
            continue;
        out->from = sockaddr_in{};
        out->from.sin_family = AF_INET;
        out->from.sin_addr.s_addr = ip->saddr;
        out->from.sin_port = udp->source;
        out->to = out->from;
        out->to.sin_addr.s_addr = ip->daddr;
        out->to.sin_port = udp->dest;
        out->data.assign(data, data + len);
        return true;
    }
    return false;
}

bool RawUdp::send(const sockaddr_in& from, const sockaddr_in& to,
                  const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> pkt(sizeof(iphdr) + sizeof(udphdr) + data.size());
    iphdr* ip = reinterpret_cast<iphdr*>(pkt.data());
    ip->version = 4;
    ip->ihl = 5;
    ip->ttl = 64;
    ip->protocol = IPPROTO_UDP;
    ip->tot_len = htons(static_cast<uint16_t>(pkt.size()));
    ip->saddr = from.sin_addr.s_addr;
    ip->daddr = to.sin_addr.s_addr;
    // The kernel fills in the IP checksum; a UDP checksum of 0 means none.
    udphdr* udp = reinterpret_cast<udphdr*>(pkt.data() + sizeof(iphdr));
    udp->source = from.sin_port;
    udp->dest = to.sin_port;
    udp->len = htons(static_cast<uint16_t>(sizeof(udphdr) + data.size()));
    std::memcpy(pkt.data() + sizeof(iphdr) + sizeof(udphdr), data.data(), data.size());
    return sendto(out_, pkt.data(), pkt.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(pkt.size());
}

bool RawUdp::tamper_and_replay(const Datagram& seen, unsigned tampered, unsigned replays)
{
    bool all = true;
    for (unsigned i = 0; i < tampered; i++) {
        std::vector<unsigned char> d = seen.data;
        d[2] ^= 0x40;
        d[9] = static_cast<unsigned char>(i);
        all = send(seen.from, seen.to, d) && all;
    }
    for (unsigned i = 0; i < replays; i++)
        all = send(seen.from, seen.to, seen.data) && all;
    return all;
}

int raw_copies(int protocol)
{
    int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, protocol);
    int room = 16 << 20;
    if (fd >= 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
    return fd;
}

bool shows_key(const std::string& text)
{
    for (size_t at = text.find("K "); at != std::string::npos; at = text.find("K ", at + 1)) {
        size_t p = at + 2, digits = 0, hex = 0;
        for (; p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])); p++)
            digits++;
        if (digits && p < text.size() && text[p] == ' ')
            for (p++; p < text.size() && std::isxdigit(static_cast<unsigned char>(text[p])); p++)
                hex++;
        if (hex >= 32)
            return true;
    }
    return false;
}

}  // namespace livetest
