#include "conf/NetData.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "conf/ConfChnl.h"
#include "conf/ConfClient.h"
#include "conf/ConfUser.h"
#include "conf/Msg.h"
#include "net/NetAddr.h"
#include "net/NetList.h"
#include "net/Network.h"
#include "net/Stream.h"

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
    int size = recvavail();
    if (size < 0)
        return size;
    if (size == 0) {
        // An empty queue, or an empty datagram at its head that would keep
        // the socket readable for ever: that one is taken off.
        char b;
        ssize_t head;
        do
            head = ::recv(n_fd, &b, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        while (head < 0 && errno == EINTR);
        if (head == 0)
            (void)::recv(n_fd, &b, 1, MSG_DONTWAIT);
        if (head <= 0)
            return 0;
        size = static_cast<int>(head);
    }
    NetAddr* mine = n_net->rcvaddr();
    if (!mine)
        return -1;
    int len = 0;
    sockaddr* from = mine->alloc(&len);
    socklen_t fl = static_cast<socklen_t>(len);
    char b;
    ssize_t r;
    for (;;) {
        fl = static_cast<socklen_t>(len);
        r = ::recvfrom(n_fd, &b, 1, MSG_PEEK | MSG_DONTWAIT, from, &fl);
        if (r >= 0 || (errno != EINTR && errno != EAGAIN))
            break;
        if (errno == EAGAIN) {
            std::free(from);
            return 0;
        }
    }
    if (r < 0) {
        std::perror("NetData::recv: peek");
        std::free(from);
        return -1;
    }
    Network* s = sender_of(from, static_cast<int>(fl));
    std::free(from);
    if (s) {
        n_fd = s->getrfd();
        *who = s->client;
    }
    if (!*who) {
        std::vector<char> drop(static_cast<size_t>(size));
        (void)::recv(n_fd, drop.data(), drop.size(), MSG_DONTWAIT);
        return 0;
    }
    return size;
}

int NetData::recvfrom(char* buf, int len, ConfUser** who)
{
    *who = nullptr;
    // No bytes waiting may still be one empty datagram, which is read (and
    // dropped) like any other: left in place it keeps the socket readable
    // and holds up everything queued behind it.
    if (recvavail() < 0)
        return -1;
    NetAddr* mine = n_net->rcvaddr();
    if (!mine)
        return -1;
    int alen = 0;
    sockaddr* from = mine->alloc(&alen);
    socklen_t fl;
    ssize_t r;
    for (;;) {
        fl = static_cast<socklen_t>(alen);
        r = ::recvfrom(n_fd, buf, static_cast<size_t>(len), MSG_DONTWAIT, from, &fl);
        if (r >= 0 || errno != EINTR)
            break;
    }
    if (r < 0) {
        std::free(from);
        if (errno == EAGAIN)
            return 0;
        std::perror("NetData::recv: recvfrom");
        return -1;
    }
    Network* s = sender_of(from, static_cast<int>(fl));
    std::free(from);
    if (s && r > 0)
        *who = s->client;
    return *who ? static_cast<int>(r) : 0;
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
