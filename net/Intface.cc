#include "net/Intface.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/Dump.h"
#include "net/IPaddr.h"

Intface::~Intface()
{
    std::free(if_name);
    delete if_addr;
    delete if_brdaddr;
}

void Intface::debug(int indent)
{
    net_dump(indent, "Intface=%lx", net_id(this));
    net_dump(indent, "Intface::if_name=%s", if_name ? if_name : "");
    net_dump(indent, "Intface::if_flags=%x", if_flags);
    net_dump_addr(indent, "Intface::if_addr", if_addr);
    net_dump_addr(indent, "Intface::if_brdaddr", if_brdaddr);
}

int foreachinterface(int fd, int (*fn)(int, ifreq*, void*), void* arg)
{
    int s = fd;
    if (s == -1) {
        s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0) {
            std::perror("ifconfig: socket");
            return 0;
        }
    }
    // getifaddrs has no fixed limit on the number of interfaces, unlike a
    // configuration read into a buffer of a guessed size.
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) {
        std::perror("ioctl (get interface configuration)");
        if (fd == -1)
            close(s);
        return 0;
    }
    int count = 0;
    for (ifaddrs* p = all; p; p = p->ifa_next) {
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET || !p->ifa_name)
            continue;
        ifreq rec{};
        std::strncpy(rec.ifr_name, p->ifa_name, IFNAMSIZ - 1);
        std::memcpy(&rec.ifr_addr, p->ifa_addr, sizeof(sockaddr_in));
        if (fn(s, &rec, arg) == 0)
            ++count;
    }
    freeifaddrs(all);
    if (fd == -1)
        close(s);
    return count;
}

int add_interface(int fd, ifreq* rec, void* arg)
{
    ifreq q = *rec;
    if (ioctl(fd, SIOCGIFFLAGS, &q) < 0)
        return -1;
    unsigned flags = static_cast<unsigned short>(q.ifr_flags);
    if (!(flags & IFF_UP) || (flags & IFF_LOOPBACK))
        return -1;

    Intface* i = new Intface;
    i->if_flags = flags;
    // The record carries the very address it stands for; asking the system
    // by name would give the interface's first address for every one.
    i->if_addr = new IPaddr(&rec->ifr_addr, sizeof(sockaddr_in));
    if (flags & IFF_BROADCAST) {
        q = *rec;
        if (ioctl(fd, SIOCGIFBRDADDR, &q) < 0) {
            delete i;
            return -1;
        }
        i->if_brdaddr = new IPaddr(&q.ifr_broadaddr, sizeof(sockaddr_in));
    }

    // Named by its address: a reverse look-up of every interface at every
    // start waits on a resolver that may never answer, and whoever needs a
    // name asks for it, bounded, when it does.
    char host[NI_MAXHOST] = "";
    getnameinfo(i->if_addr->addr(), sizeof(sockaddr_in), host, sizeof host, nullptr, 0,
                NI_NUMERICHOST);
    i->if_name = strdup(host);

    Intface** head = static_cast<Intface**>(arg);
    if (*head)
        (*head)->append(i);
    else
        *head = i;
    return 0;
}
