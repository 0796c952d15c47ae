/*
 * Finds programs by exact name and fills the list from a message.
 */
#include "conf/ProgList.h"

#include <cstring>

#include "conf/Msg.h"
#include "conf/Prog.h"

Prog* ProgList::find(const char* name) const
{
    for (DListNode* n = head; n; n = n->next) {
        Prog* p = static_cast<Prog*>(n);
        if (name && p->p_name && strcmp(p->p_name, name) == 0)
            return p;
    }
    return nullptr;
}

void ProgList::buildlist(Msg* msg)
{
    // Ends because keep 0 makes each Prog unlink its element.
    while (msg->find_list(AT_PROG))
        append(new Prog(msg, 0));
}
