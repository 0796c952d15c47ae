#ifndef CONF_HLIST_H
#define CONF_HLIST_H

#include <netdb.h>

#include "util/ListNode.h"

// The resolver's header names a macro h_addr; the field below keeps the
// name and nothing here uses the resolver's old field.
#undef h_addr

// One host a user can be reached on.
class Hlist : public ListNode {
public:
    Hlist(const char* host, unsigned long addr);
    ~Hlist() override;
    void debug(int indent);

    char* h_host = nullptr;
    // IPv4 address, first octet most significant; 0 while unknown.
    unsigned long h_addr = 0;
};

#endif
