/*
 * Linear searches of the participant list, by login and host or by network, that return the first
 * match in list order, or null.
 */
#include "conf/ConfUserList.h"

#include <cstdlib>
#include <cstring>

#include "conf/ConfUser.h"
#include "conf/Hlist.h"

namespace {

// Two nulls are equal, so a key without "@" finds a user whose first host entry has a null name.
bool same(const char* a, const char* b)
{
    return (!a && !b) || (a && b && strcmp(a, b) == 0);
}

}  // namespace

ConfUser* ConfUserList::find(const char* key) const
{
    if (!key)
        return nullptr;
    char* login = getlogin(key);
    const char* host = gethost(key);
    ConfUser* found = nullptr;
    for (DListNode* n = head; n && !found; n = n->next) {
        ConfUser* u = static_cast<ConfUser*>(n);
        if (same(u->u_login, login) && u->u_hosts && same(u->u_hosts->h_host, host))
            found = u;
    }
    std::free(login);
    return found;
}

ConfUser* ConfUserList::find(Network* net) const
{
    for (DListNode* n = head; n; n = n->next) {
        ConfUser* u = static_cast<ConfUser*>(n);
        if (u->find_net(net))
            return u;
    }
    return nullptr;
}
