/*
 * Returns the first watched entry for a descriptor, or null without a match.
 */
#include "conf/CLBKList.h"

CLBKNode* CLBKList::callback_from_fd(int fd) const
{
    for (DListNode* n = head; n; n = n->next)
        if (static_cast<CLBKNode*>(n)->fd == fd)
            return static_cast<CLBKNode*>(n);
    return nullptr;
}
