#ifndef UTIL_DLISTNODE_H
#define UTIL_DLISTNODE_H

class DList;

// A node of a doubly linked list that knows its list. A node destroyed
// while in a list takes itself out first.
class DListNode {
public:
    DListNode() = default;
    DListNode(const DListNode&) = delete;
    DListNode& operator=(const DListNode&) = delete;
    virtual ~DListNode();

    // Zero-based position: the number of nodes in front of this one.
    virtual int get_number();

    DListNode* next = nullptr;
    DListNode* prev = nullptr;
    DList* list = nullptr;
};

#endif
