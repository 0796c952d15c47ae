/*
 * Finds a channel by its number or by the network list it holds, walking the list from its head;
 * null when none matches.
 */
#include "conf/ConfChnlList.h"

#include "conf/ConfChnl.h"

ConfChnl* ConfChnlList::find(int id) const
{
    for (DListNode* n = head; n; n = n->next)
        if (static_cast<ConfChnl*>(n)->c_id == id)
            return static_cast<ConfChnl*>(n);
    return nullptr;
}

ConfChnl* ConfChnlList::find(NetList* list) const
{
    for (DListNode* n = head; n; n = n->next)
        if (static_cast<ConfChnl*>(n)->c_netlist == list)
            return static_cast<ConfChnl*>(n);
    return nullptr;
}
