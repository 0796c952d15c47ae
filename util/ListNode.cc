#include "util/ListNode.h"

ListNode::~ListNode()
{
    // Unlink before deleting so a long chain is freed in a loop, not by
    // one nested destructor call per node.
    ListNode* n = next;
    next = nullptr;
    while (n) {
        ListNode* after = n->next;
        n->next = nullptr;
        delete n;
        n = after;
    }
}

void ListNode::append(ListNode* n)
{
    if (!n)
        return;
    get_last()->next = n;
}

ListNode* ListNode::remove(ListNode* n)
{
    if (n == this) {
        ListNode* second = next;
        next = nullptr;
        return second;
    }
    for (ListNode* p = this; p->next; p = p->next) {
        if (p->next == n) {
            p->next = n->next;
            n->next = nullptr;
            break;
        }
    }
    return this;
}

ListNode* ListNode::get_last()
{
    ListNode* p = this;
    while (p->next)
        p = p->next;
    return p;
}

ListNode* concat(ListNode* a, ListNode* b)
{
    if (!a)
        return b;
    a->append(b);
    return a;
}
