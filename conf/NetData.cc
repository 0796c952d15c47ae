#include "conf/NetData.h"

#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "conf/ConfChnl.h"
#include "conf/ConfClient.h"
#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "net/Datagram.h"
#include "net/NetAddr.h"
#include "net/NetList.h"
#include "net/Network.h"
#include "net/SockOps.h"
#include "net/Stream.h"

namespace {

// As long as a single datagram send waits for a full socket.
const int kRetryMs = 1000;
// What one send the system cuts into datagrams may hold: the segments
// older systems allow, and bytes well inside one IP packet's length.
const int kMaxSegments = 64;
const int kMaxSegmentBytes = 60000;

bool loopback(const sockaddr_storage& to)
{
    if (to.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in&>(to).sin_addr.s_addr) >> 24) == 127;
    if (to.ss_family == AF_INET6)
        return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6&>(to).sin6_addr);
    return false;
}

}  // namespace

NetBatch::NetBatch(int count, int room)
    : room_(room),
      bytes_(static_cast<size_t>(count) * static_cast<size_t>(room)),
      msgs_(static_cast<size_t>(count)),
      iov_(static_cast<size_t>(count)),
      from_(static_cast<size_t>(count))
{
    taken_.reserve(static_cast<size_t>(count));
    for (size_t i = 0; i < msgs_.size(); ++i) {
        iov_[i].iov_base = bytes_.data() + i * static_cast<size_t>(room);
        msghdr& h = msgs_[i].msg_hdr;
        h.msg_name = &from_[i];
        h.msg_iov = &iov_[i];
        h.msg_iovlen = 1;
    }
}

unsigned char* NetBatch::data(int i)
{
    return bytes_.data() +
           static_cast<size_t>(taken_[static_cast<size_t>(i)].index) * static_cast<size_t>(room_);
}

SendBatch::SendBatch(int count, int room, int alt_room)
    : count_(count),
      room_(room),
      alt_room_(alt_room),
      bytes_(static_cast<size_t>(count) * static_cast<size_t>(room + alt_room)),
      lengths_(static_cast<size_t>(count))
{
}

unsigned char* SendBatch::packet(int i)
{
    return bytes_.data() + static_cast<size_t>(i) * static_cast<size_t>(room_ + alt_room_);
}

unsigned char* SendBatch::alt(int i)
{
    return packet(i) + room_;
}

void SendBatch::add(int length, int alt_length)
{
    if (full())
        return;
    lengths_[static_cast<size_t>(size_)] = Lengths{length, alt_length};
    ++size_;
}

bool SendBatch::aim(Datagram* d, bool alt)
{
    NetAddr* to = d->sndaddr();
    int fd = d->getsfd();
    if (!to || !to->addr() || to->addrlen() <= 0 ||
        to->addrlen() > static_cast<int>(sizeof(sockaddr_storage)) || fd < 0)
        return false;
    Aimed a{d, fd, alt, false, static_cast<socklen_t>(to->addrlen()), {}};
    std::memcpy(&a.to, to->addr(), static_cast<size_t>(to->addrlen()));
    // Runs go whole only to this host, where nothing between the ends can
    // lose a run at once: a virtual link keeps it whole up to the far
    // end, and whatever drops there would drop all of its datagrams.
    a.runs = d->protocol() == CP_UDP && loopback(a.to);
    aimed_.push_back(a);
    return true;
}

int SendBatch::flush()
{
    // Each peer's packets together, in order, so that a peer's frame
    // arrives as one burst; a run of equal packets (the last may be
    // shorter) is one message that the system cuts into those datagrams.
    info_.clear();
    iov_.clear();
    for (size_t n = 0; n < aimed_.size(); ++n) {
        const Aimed& a = aimed_[n];
        auto form = [&](int i, int* len) {
            bool other = a.alt && alt_length(i) > 0;
            *len = other ? alt_length(i) : length(i);
            return iovec{other ? alt(i) : packet(i), static_cast<size_t>(*len)};
        };
        bool runs = segment_ && a.runs;
        for (int i = 0; i < size_;) {
            int len;
            iovec v = form(i, &len);
            if (len < 1) {
                ++i;
                continue;
            }
            Message m{a.fd, n, iov_.size(), 1, len, {}};
            iov_.push_back(v);
            int j = i + 1;
            for (; runs && j < size_ && j - i < kMaxSegments; ++j) {
                int next;
                iovec w = form(j, &next);
                if (next < 1 || next > len || m.bytes + next > kMaxSegmentBytes)
                    break;
                iov_.push_back(w);
                ++m.count;
                m.bytes += next;
                if (next < len) {
                    ++j;
                    break;
                }
            }
            info_.push_back(m);
            i = j;
        }
    }
    // Laid out only now, when the lists no longer grow and their
    // addresses hold.
    msgs_.resize(info_.size());
    for (size_t k = 0; k < info_.size(); ++k) {
        Message& m = info_[k];
        msghdr& h = msgs_[k].msg_hdr;
        h = msghdr{};
        h.msg_name = &aimed_[m.aimed].to;
        h.msg_namelen = aimed_[m.aimed].to_len;
        h.msg_iov = &iov_[m.iov];
        h.msg_iovlen = m.count;
        if (m.count > 1) {
            h.msg_control = m.control.bytes;
            h.msg_controllen = sizeof m.control.bytes;
            cmsghdr* c = CMSG_FIRSTHDR(&h);
            c->cmsg_level = SOL_UDP;
            c->cmsg_type = UDP_SEGMENT;
            c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
            uint16_t size = static_cast<uint16_t>(iov_[m.iov].iov_len);
            std::memcpy(CMSG_DATA(c), &size, sizeof size);
        }
    }
    int total = 0;
    for (size_t k = 0; k < info_.size();) {
        // Peers on one socket go in one call.
        size_t end = k;
        while (end < info_.size() && info_[end].fd == info_[k].fd)
            ++end;
        total += send_run(k, end);
        k = end;
    }
    aimed_.clear();
    return total;
}

int SendBatch::send_run(size_t from, size_t to)
{
    const int fd = info_[from].fd;
    int total = 0;
    size_t k = from;
    while (k < to) {
        int n = ::sendmmsg(fd, &msgs_[k], static_cast<unsigned>(to - k), 0);
        if (n > 0) {
            for (size_t i = k; i < k + static_cast<size_t>(n); ++i) {
                int sent = static_cast<int>(msgs_[i].msg_len);
                if (sent == info_[i].bytes)
                    total += sent;
                else
                    std::fprintf(stderr, "Datagram::send: %d of %d bytes sent\n", sent,
                                 info_[i].bytes);
            }
            k += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && sockops::wait_ready(fd, POLLOUT, kRetryMs) == 1)
            continue;
        // The error is the first unsent message's; the ones after it are
        // tried again without it.
        if (info_[k].count > 1)
            total += send_apart(k);
        else
            std::perror("Datagram::send");
        ++k;
    }
    return total;
}

int SendBatch::send_apart(size_t k)
{
    // A run refused whole is tried a datagram at a time, so each one's
    // own failure is reported; when they go, it was the run the system
    // would not take, and runs are given up.
    int total = 0;
    bool any = false;
    const Message& m = info_[k];
    for (size_t i = m.iov; i < m.iov + m.count; ++i) {
        int r = aimed_[m.aimed].net->send(static_cast<char*>(iov_[i].iov_base),
                                          static_cast<int>(iov_[i].iov_len));
        if (r > 0) {
            total += r;
            any = true;
        }
    }
    if (any)
        segment_ = false;
    return total;
}

NetData::NetData(ConfClient* client, Network* net, int fd) : n_client(client), n_net(net), n_fd(fd)
{
}

int NetData::recvavail()
{
    int n = 0;
    for (;;) {
        if (ioctl(n_fd, FIONREAD, &n) == 0)
            return n;
        if (errno != EINTR) {
            std::perror("ioctl FIONREAD");
            return -1;
        }
    }
}

Network* NetData::sender_of(const void* raw, int rawlen)
{
    ConfProto k = n_net->protocol();
    if (k == CP_TCP || k == CP_UNISTR)
        return n_net;
    DList* l = n_net->list;
    if (!l)
        return nullptr;
    for (DListNode* p = l->head; p; p = p->next) {
        Network* n = static_cast<Network*>(p);
        NetAddr* a = n->rcvaddr();
        if (a && a->addr() && a->addrlen() == rawlen &&
            memcmp(a->addr(), raw, static_cast<size_t>(rawlen)) == 0)
            return n;
    }
    return nullptr;
}

int NetData::peek(ConfUser** who)
{
    *who = nullptr;
    // One look gives the true size and the sender together.
    sockaddr_storage from;
    char b;
    iovec v{&b, 1};
    msghdr m{};
    ssize_t r;
    do {
        m = msghdr{};
        m.msg_name = &from;
        m.msg_namelen = sizeof from;
        m.msg_iov = &v;
        m.msg_iovlen = 1;
        r = ::recvmsg(n_fd, &m, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        std::perror("NetData::recv: peek");
        return -1;
    }
    Network* s = r > 0 ? sender_of(&from, static_cast<int>(m.msg_namelen)) : nullptr;
    if (s) {
        n_fd = s->getrfd();
        *who = s->client;
    }
    if (!*who) {
        // An empty datagram at the head would keep the socket readable for
        // ever, and one of nobody's is nobody's business: both go.
        (void)::recv(n_fd, &b, 1, MSG_DONTWAIT);
        return 0;
    }
    return static_cast<int>(r);
}

int NetData::recvfrom(char* buf, int len, ConfUser** who)
{
    *who = nullptr;
    // No bytes waiting may still be one empty datagram, which is read (and
    // dropped) like any other: left in place it keeps the socket readable
    // and holds up everything queued behind it.
    sockaddr_storage from;
    socklen_t fl;
    ssize_t r;
    for (;;) {
        fl = sizeof from;
        r = ::recvfrom(n_fd, buf, static_cast<size_t>(len), MSG_DONTWAIT,
                       reinterpret_cast<sockaddr*>(&from), &fl);
        if (r >= 0 || errno != EINTR)
            break;
    }
    if (r < 0) {
        if (errno == EAGAIN)
            return 0;
        std::perror("NetData::recv: recvfrom");
        return -1;
    }
    Network* s = sender_of(&from, static_cast<int>(fl));
    if (s && r > 0)
        *who = s->client;
    return *who ? static_cast<int>(r) : 0;
}

namespace {

int64_t came_us(const msghdr& h)
{
    if (!h.msg_control || (h.msg_flags & MSG_CTRUNC))
        return 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(const_cast<msghdr*>(&h)); c;
         c = CMSG_NXTHDR(const_cast<msghdr*>(&h), c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP &&
            c->cmsg_len >= CMSG_LEN(sizeof(timeval))) {
            timeval t;
            std::memcpy(&t, CMSG_DATA(c), sizeof t);
            return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_usec;
        }
    return 0;
}

}  // namespace

void NetBatch::keep_times()
{
    control_room_ = CMSG_SPACE(sizeof(timeval));
    control_.assign(msgs_.size() * control_room_, 0);
    for (size_t i = 0; i < msgs_.size(); ++i)
        msgs_[i].msg_hdr.msg_control = control_.data() + i * control_room_;
}

int NetData::recv(NetBatch* b)
{
    b->taken_.clear();
    const int count = b->capacity();
    for (int i = 0; i < count; ++i) {
        msghdr& h = b->msgs_[static_cast<size_t>(i)].msg_hdr;
        h.msg_namelen = sizeof(sockaddr_storage);
        h.msg_controllen = b->control_room_;
        h.msg_flags = 0;
        b->iov_[static_cast<size_t>(i)].iov_len = static_cast<size_t>(b->room_);
    }
    // A stream has no datagrams to measure, and there MSG_TRUNC throws
    // bytes away.
    ConfProto k = n_net->protocol();
    const bool stream = k == CP_TCP || k == CP_UNISTR;
    int got;
    do
        got = ::recvmmsg(n_fd, b->msgs_.data(), static_cast<unsigned>(count),
                         MSG_DONTWAIT | (stream ? 0 : MSG_TRUNC), nullptr);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        std::perror("NetData::recv: recvmmsg");
        return -1;
    }
    for (int i = 0; i < got; ++i) {
        const mmsghdr& m = b->msgs_[static_cast<size_t>(i)];
        Network* s =
            sender_of(&b->from_[static_cast<size_t>(i)], static_cast<int>(m.msg_hdr.msg_namelen));
        if (!s || !s->client)
            ++b->strangers;
        else if (m.msg_len == 0)
            ++b->empty;
        else if ((m.msg_hdr.msg_flags & MSG_TRUNC) || m.msg_len > static_cast<unsigned>(b->room_))
            ++b->oversize;
        else
            b->taken_.push_back(
                NetBatch::Taken{s->client, i, static_cast<int>(m.msg_len), came_us(m.msg_hdr)});
    }
    return got;
}

int NetData::recvfrom(xdrproc_t proc, void* obj, ConfUser** who)
{
    *who = nullptr;
    Network* s = n_net->getsender();
    if (!s)
        return -1;
    *who = s->client;
    if (!*who)
        return -1;
    // A participant's stream is read a whole record at a time: one that
    // stops inside a record must not hold up everyone else's input.
    Stream* st = dynamic_cast<Stream*>(s);
    if (st)
        st->s_whole = 1;
    int r = s->recv(proc, obj);
    if (r == Stream::kPending)
        return r;
    if (r < 0 && n_client) {
        ConfUser* u = *who;
        lose(s);
        if (!n_client->usrlist.is_member(u))
            *who = nullptr;
    }
    return r;
}

void NetData::lose(Network* s)
{
    ConfUser* u = s->client;
    NetList* l = static_cast<NetList*>(s->list);
    int chnl = l && l->chnl ? l->chnl->c_id : -1;
    n_client->stop_network_input(s);
    if (u)
        u->del_net(s);
    if (s == n_net)
        n_net = nullptr;
    delete s;
    if (!u)
        return;
    Msg m;
    m.add(AT_CHANNEL, AT_INTEGER, chnl, 0);
    n_client->ctl_dispatch(CE_DATA_LOST, u, &m);
}
