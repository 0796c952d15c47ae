#ifndef NET_INTFACE_H
#define NET_INTFACE_H

#include <net/if.h>

#include "util/ListNode.h"

class IPaddr;

// One up, non-loopback IPv4 interface address of this host. The chain is
// owned by its first record.
class Intface : public ListNode {
public:
    Intface() = default;
    ~Intface() override;

    void debug(int indent);

    char* if_name = nullptr;  // the address, dotted: never looked up
    unsigned if_flags = 0;
    IPaddr* if_addr = nullptr;
    IPaddr* if_brdaddr = nullptr;
};

// Calls fn(socket, record, arg) for every IPv4 interface address, with a
// record that holds the interface's name and that address. Uses fd when
// it is not -1, else a socket of its own. Returns how many calls gave 0.
int foreachinterface(int fd, int (*fn)(int, ifreq*, void*), void* arg);

// fn for foreachinterface: arg is an Intface** chain head; appends a
// record for an up, non-loopback interface and gives 0, else -1.
int add_interface(int fd, ifreq* rec, void* arg);

#endif
