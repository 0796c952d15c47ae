/*
 * Tests the two intrusive lists: DList, which is doubly linked and owns its nodes, and the bare
 * ListNode chain. Item and Link count their living instances through a shared counter, so a test
 * can tell whether nodes were really freed. values reads the order going forward, while
 * expect_consistent checks the back links, the owner and the tail.
 */
#include <gtest/gtest.h>

#include <vector>

#include "util/DList.h"
#include "util/ListNode.h"

namespace {

// alive may be null for tests that do not count instances.
struct Item : DListNode {
    explicit Item(int v, int* alive = nullptr) : value(v), alive(alive)
    {
        if (alive)
            ++*alive;
    }
    ~Item() override
    {
        if (alive)
            --*alive;
    }
    int value;
    int* alive;
};

// The cast holds only for lists made up of Items.
std::vector<int> values(const DList& l)
{
    std::vector<int> v;
    for (DListNode* p = l.head; p; p = p->next)
        v.push_back(static_cast<Item*>(p)->value);
    return v;
}

// Walks both directions and checks every link against the invariants.
void expect_consistent(const DList& l)
{
    DListNode* prev = nullptr;
    for (DListNode* p = l.head; p; p = p->next) {
        EXPECT_EQ(p->prev, prev);
        EXPECT_EQ(p->list, &l);
        prev = p;
    }
    EXPECT_EQ(l.tail, prev);
}

TEST(DList, InsertionOrders)
{
    DList l;
    Item* a = new Item(1);
    Item* b = new Item(2);
    Item* c = new Item(3);
    l.append(b);
    l.insert(a);
    l.add_after(b, c);
    l.add_before(a, new Item(0));
    // A null anchor means the tail for add_after and the head for add_before: 0 1 2 3 becomes -1 0
    // 1 2 3 4.
    l.add_after(nullptr, new Item(4));
    l.add_before(nullptr, new Item(-1));
    l.add_after(a, new Item(10));
    EXPECT_EQ(values(l), (std::vector<int>{-1, 0, 1, 10, 2, 3, 4}));
    expect_consistent(l);
    EXPECT_EQ(l.num_nodes(), 7);
    EXPECT_EQ(l.head->get_number(), 0);
    // Positions count from 0, so a, behind -1 and 0, is number 2.
    EXPECT_EQ(a->get_number(), 2);
    EXPECT_EQ(static_cast<Item*>(l.get_nth(2)), a);
    EXPECT_EQ(l.get_nth(7), nullptr);
    EXPECT_EQ(l.get_nth(-1), nullptr);
}

TEST(DList, RemoveOnlyNodeClearsEverything)
{
    DList l;
    Item n(5);
    l.append(&n);
    // The node is on the stack: remove only unlinks it and leaves deletion to the caller.
    EXPECT_EQ(l.remove(&n), 0);
    EXPECT_EQ(l.head, nullptr);
    EXPECT_EQ(l.tail, nullptr);
    EXPECT_EQ(n.next, nullptr);
    EXPECT_EQ(n.prev, nullptr);
    EXPECT_EQ(n.list, nullptr);
    EXPECT_EQ(l.remove(nullptr), -1);
}

TEST(DList, RemoveRefusesANodeOfAnotherList)
{
    DList a, b;
    Item* x = new Item(1);
    Item* y = new Item(2);
    a.append(x);
    b.append(y);
    EXPECT_EQ(a.remove(y), -1);
    EXPECT_EQ(values(a), std::vector<int>{1});
    EXPECT_EQ(values(b), std::vector<int>{2});
    expect_consistent(a);
    expect_consistent(b);
    // Linking a node that sits elsewhere moves it rather than corrupting both.
    a.append(y);
    EXPECT_EQ(values(a), (std::vector<int>{1, 2}));
    EXPECT_EQ(b.head, nullptr);
    EXPECT_EQ(b.num_nodes(), 0);
}

TEST(DList, OwnsNodesAndNodesLeaveOnDestruction)
{
    int alive = 0;
    {
        DList l;
        for (int i = 0; i < 5; ++i)
            l.append(new Item(i, &alive));
        // Deleting a linked node directly takes it out of the list first, so the neighbours 1 and
        // 3 are joined and the list later frees just the four left.
        delete l.get_nth(2);
        EXPECT_EQ(values(l), (std::vector<int>{0, 1, 3, 4}));
        expect_consistent(l);
        EXPECT_EQ(alive, 4);
    }
    EXPECT_EQ(alive, 0);

    DList big;
    // Long enough that freeing with one nested call per node could exhaust the stack.
    for (int i = 0; i < 200000; ++i)
        big.append(new Item(i, &alive));
    big.empty_list();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(big.head, nullptr);
}

TEST(DList, FindAndTraverse)
{
    DList l;
    for (int i = 0; i < 4; ++i)
        l.append(new Item(i * 10));
    Item key(20);
    // As with strcmp, 0 means equal. The key only carries a value to compare and is never linked.
    auto cmp = [](DListNode* n, DListNode* k) {
        return static_cast<Item*>(n)->value == static_cast<Item*>(k)->value ? 0 : 1;
    };
    EXPECT_EQ(static_cast<Item*>(l.find(&key, cmp))->value, 20);
    Item missing(7);
    EXPECT_EQ(l.find(&missing, cmp), nullptr);
    // The walk stops at the first node whose callback returns nonzero: of 0, 10, 20, 30 that is
    // 20, at position 2.
    EXPECT_EQ(
        l.traverse_list([](DListNode* n) { return static_cast<Item*>(n)->value > 15 ? 1 : 0; }),
        l.get_nth(2));
    EXPECT_EQ(l.traverse_list([](DListNode*) { return 0; }), nullptr);
    // A callback that deletes the node it is given must not break the walk.
    EXPECT_EQ(l.traverse_list([](DListNode* n) {
        delete n;
        return 0;
    }),
              nullptr);
    EXPECT_EQ(l.num_nodes(), 0);
    EXPECT_FALSE(l.is_member(&key));
}

// Unlike Item, a Link must be given a counter, as alive is used without a null test.
struct Link : ListNode {
    explicit Link(int* alive) : alive(alive) { ++*alive; }
    ~Link() override { --*alive; }
    int* alive;
};

TEST(ListNode, ChainOperations)
{
    int alive = 0;
    Link* a = new Link(&alive);
    Link* b = new Link(&alive);
    Link* c = new Link(&alive);
    ListNode* head = concat(nullptr, a);
    EXPECT_EQ(head, a);
    EXPECT_EQ(concat(head, b), a);
    head->append(c);
    head->append(nullptr);
    EXPECT_EQ(head->get_last(), c);

    Link stranger(&alive);
    // remove returns the head of what remains, so a node that is not in the chain leaves the head
    // as it was.
    EXPECT_EQ(head->remove(&stranger), a);
    EXPECT_EQ(head->remove(b), a);
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(a->next, c);
    delete b;

    // Removing the head makes c the new head, which the caller must keep. With a->next cleared,
    // deleting a does not free c as well, so c needs its own delete.
    ListNode* second = head->remove(a);
    EXPECT_EQ(second, c);
    EXPECT_EQ(a->next, nullptr);
    delete a;
    delete c;
    // Four were made and three deleted; the one left is stranger, on the stack.
    EXPECT_EQ(alive, 1);
}

TEST(ListNode, LongChainIsFreedWithoutDeepRecursion)
{
    int alive = 0;
    ListNode* head = new Link(&alive);
    ListNode* last = head;
    for (int i = 0; i < 1000000; ++i) {
        ListNode* n = new Link(&alive);
        // Linked by hand at the known end, so building the chain needs no search for its tail.
        last->next = n;
        last = n;
    }
    delete head;
    EXPECT_EQ(alive, 0);
}

}  // namespace
