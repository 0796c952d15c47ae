#ifndef UTIL_LISTNODE_H
#define UTIL_LISTNODE_H

// A node of a singly linked chain. The first node stands for the whole
// chain and owns the rest: destroying it destroys every node behind it.
class ListNode {
public:
    ListNode() = default;
    ListNode(const ListNode&) = delete;
    ListNode& operator=(const ListNode&) = delete;
    virtual ~ListNode();

    // Links n behind the last node of the chain that starts here.
    virtual void append(ListNode* n);
    // Unlinks n and returns the node that now heads the chain.
    virtual ListNode* remove(ListNode* n);

    ListNode* get_last();

    ListNode* next = nullptr;
};

ListNode* concat(ListNode* a, ListNode* b);

#endif
