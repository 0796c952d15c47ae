#ifndef NET_NETLIST_H
#define NET_NETLIST_H

#include "util/DList.h"

class ConfChnl;

// The networks of one channel; destroying the list destroys them.
class NetList : public DList {
public:
    ConfChnl* chnl = nullptr;
};

#endif
