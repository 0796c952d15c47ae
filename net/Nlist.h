#ifndef NET_NLIST_H
#define NET_NLIST_H

#include "util/ListNode.h"

class Network;

// A user's chain of networks; the chain does not own the networks.
class Nlist : public ListNode {
public:
    explicit Nlist(Network* n) : net(n) {}
    Network* net;
};

#endif
