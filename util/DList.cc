/*
 * Links, unlinks and walks nodes, keeping their list, prev and next fields in step with head and
 * tail. append() and insert() go through add_after() and add_before(), which first take a node out
 * of its old list, and empty_list() goes through remove().
 */
#include "util/DList.h"

DList::~DList()
{
    empty_list();
}

void DList::detach_from_old(DListNode* n)
{
    if (n->list)
        n->list->remove(n);
}

void DList::append(DListNode* n)
{
    add_after(tail, n);
}

void DList::insert(DListNode* n)
{
    add_before(head, n);
}

void DList::add_after(DListNode* where, DListNode* n)
{
    // A node cannot be its own anchor, since detaching it would lose the place. Appending the
    // present tail therefore changes nothing.
    if (!n || n == where)
        return;
    if (where && where->list != this)
        return;
    detach_from_old(n);
    // Read after detaching, because n itself may have been the tail. It stays null when the list
    // is now empty.
    if (!where)
        where = tail;
    n->list = this;
    n->prev = where;
    if (where) {
        n->next = where->next;
        if (where->next)
            where->next->prev = n;
        where->next = n;
    } else {
        n->next = nullptr;
        head = n;
    }
    // In an empty list both are null, so the first node becomes tail as well as head.
    if (where == tail)
        tail = n;
}

void DList::add_before(DListNode* where, DListNode* n)
{
    if (!n || n == where)
        return;
    if (where && where->list != this)
        return;
    detach_from_old(n);
    // Null means the front here, again read after detaching.
    if (!where)
        where = head;
    n->list = this;
    n->next = where;
    if (where) {
        n->prev = where->prev;
        if (where->prev)
            where->prev->next = n;
        where->prev = n;
    } else {
        n->prev = nullptr;
        tail = n;
    }
    if (where == head)
        head = n;
}

int DList::remove(DListNode* n)
{
    if (!n || n->list != this)
        return -1;
    if (n->prev)
        n->prev->next = n->next;
    else
        head = n->next;
    if (n->next)
        n->next->prev = n->prev;
    else
        tail = n->prev;
    n->next = n->prev = nullptr;
    n->list = nullptr;
    return 0;
}

void DList::empty_list()
{
    while (head) {
        DListNode* n = head;
        // Unlinking moves head on and clears n->list, so the node's destructor has no list to
        // leave.
        remove(n);
        delete n;
    }
}

int DList::num_nodes() const
{
    int count = 0;
    for (DListNode* p = head; p; p = p->next)
        ++count;
    return count;
}

int DList::is_member(const DListNode* n) const
{
    for (DListNode* p = head; p; p = p->next)
        if (p == n)
            return 1;
    return 0;
}

DListNode* DList::find(DListNode* key, int (*cmp)(DListNode*, DListNode*)) const
{
    for (DListNode* p = head; p; p = p->next)
        if (cmp(p, key) == 0)
            return p;
    return nullptr;
}

DListNode* DList::traverse_list(int (*fn)(DListNode*)) const
{
    for (DListNode* p = head; p;) {
        // fn may take p out of the list; step on first.
        DListNode* after = p->next;
        // A nonzero result ends the walk and returns p. fn must leave the node after p in place,
        // since the walk continues from it.
        if (fn(p))
            return p;
        p = after;
    }
    return nullptr;
}

DListNode* DList::get_nth(int n) const
{
    // Counts from zero: with three nodes, 2 gives the last and 3 gives null.
    if (n < 0)
        return nullptr;
    DListNode* p = head;
    while (p && n-- > 0)
        p = p->next;
    return p;
}
