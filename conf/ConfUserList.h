#ifndef CONF_CONFUSERLIST_H
#define CONF_CONFUSERLIST_H

#include "util/DList.h"

class ConfUser;
class Network;

// The other participants, owned.
class ConfUserList : public DList {
public:
    // Login equal to the key's login and primary host equal to its host.
    ConfUser* find(const char* key) const;
    ConfUser* find(Network* net) const;
};

#endif
