#ifndef UTIL_DLIST_H
#define UTIL_DLIST_H

#include "util/DListNode.h"

// A doubly linked list that owns its nodes: destroying the list, or
// empty_list(), deletes every node still in it.
class DList {
public:
    DList() = default;
    DList(const DList&) = delete;
    DList& operator=(const DList&) = delete;
    virtual ~DList();

    void append(DListNode* n);
    void insert(DListNode* n);
    void add_after(DListNode* where, DListNode* n);
    void add_before(DListNode* where, DListNode* n);
    // Unlinks n without deleting it. Returns -1, and leaves both lists
    // alone, when n is not a node of this list.
    int remove(DListNode* n);
    void empty_list();

    int num_nodes() const;
    int is_member(const DListNode* n) const;
    DListNode* find(DListNode* key, int (*cmp)(DListNode* node, DListNode* key)) const;
    DListNode* traverse_list(int (*fn)(DListNode*)) const;
    DListNode* get_nth(int n) const;

    DListNode* head = nullptr;
    DListNode* tail = nullptr;

private:
    // A node being linked must not still sit in some list.
    void detach_from_old(DListNode* n);
};

#endif
