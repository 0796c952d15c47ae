#include "app/tests/RawUdp.h"

#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>

namespace livetest {

namespace {

// What the system puts before each packet copy when asked for its offload
// header; its own header does not build as C++.
struct OffloadHeader {
    uint8_t flags;
    uint8_t gso_type;  // 0: a packet as it is
    uint16_t hdr_len;
    uint16_t gso_size;
    uint16_t csum_start;
    uint16_t csum_offset;
};

// Copies of every IP packet with the offload header before each: a sender
// may hand the system a run of equal datagrams as one packet that is cut
// only on the way in, and a copy taken here is that whole run.
int packet_copies()
{
    int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_IP));
    int on = 1, room = 16 << 20;
    if (fd >= 0 && setsockopt(fd, SOL_PACKET, PACKET_VNET_HDR, &on, sizeof on) != 0) {
        close(fd);
        return -1;
    }
    if (fd >= 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
    return fd;
}

}  // namespace

RawUdp::RawUdp()
{
    in_ = packet_copies();
    cut_ = in_ >= 0;
    if (!cut_)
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
        const unsigned char* at = buf;
        size_t segment = 0;
        if (cut_) {
            OffloadHeader v;
            if (n < static_cast<ssize_t>(sizeof v))
                continue;
            std::memcpy(&v, buf, sizeof v);
            if (v.gso_type != 0)
                segment = v.gso_size;
            // Then the link's own header, an Ethernet one here.
            if (n < static_cast<ssize_t>(sizeof v + ETH_HLEN) ||
                buf[sizeof v + 12] != (ETH_P_IP >> 8) || buf[sizeof v + 13] != (ETH_P_IP & 0xff))
                continue;
            at += sizeof v + ETH_HLEN;
            n -= static_cast<ssize_t>(sizeof v + ETH_HLEN);
        }
        if (n < static_cast<ssize_t>(sizeof(iphdr)))
            continue;
        const iphdr* ip = reinterpret_cast<const iphdr*>(at);
        size_t hl = ip->ihl * 4u;
        if (ip->protocol != IPPROTO_UDP || static_cast<size_t>(n) < hl + sizeof(udphdr))
            continue;
        const udphdr* udp = reinterpret_cast<const udphdr*>(at + hl);
        const unsigned char* data = at + hl + sizeof(udphdr);
        size_t len = static_cast<size_t>(n) - hl - sizeof(udphdr);
        // A run is the datagrams it is cut into: the first is the one seen.
        if (segment && segment < len)
            len = segment;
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
