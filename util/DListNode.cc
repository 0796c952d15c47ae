/*
 * Unlinks a node as it dies and counts its predecessors for its position.
 */
#include "util/DListNode.h"

#include "util/DList.h"

DListNode::~DListNode()
{
    if (list)
        list->remove(this);
}

int DListNode::get_number()
{
    int n = 0;
    for (DListNode* p = prev; p; p = p->prev)
        ++n;
    return n;
}
