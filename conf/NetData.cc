#include "conf/NetData.h"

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
#include "net/NetAddr.h"
#include "net/NetList.h"
#include "net/Network.h"
#include "net/Stream.h"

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
