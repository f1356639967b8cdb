/*
 * Checks containers whose links lie inside the objects, namely a double linked list, a sorted list
 * and a ring, and a helper that calls a member function on each object of a list. The containers
 * own nothing: the tests keep the objects on the stack or in a vector, and these have to stay in
 * place while linked. ids and ring read the order back as numbers for comparison, and ids also
 * checks the back links and the count.
 */
#include "core/List.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace {

struct Item : F_dual_list_item<Item> {
    explicit Item(unsigned int key = 0, int id = 0) : key(key), id(id) {}
    // The unsigned difference read as signed orders keys across the wrap: 16 - 4294967040 is 272,
    // so 16 comes later. This holds while the keys lie less than 2^31 apart.
    int compare(Item const* other) const { return static_cast<int>(key - other->key); }
    unsigned int key;
    int id;
};

// The ids from head to tail, checking the back links on the way.
std::vector<int> ids(F_dual_list<Item> const& list) {
    std::vector<int> result;
    Item* previous = nullptr;
    for (Item* item : list) {
        EXPECT_EQ(previous, item->get_prev());
        result.push_back(item->id);
        previous = item;
    }
    EXPECT_EQ(result.size(), list.count());
    EXPECT_EQ(previous, *list.last());
    return result;
}

TEST(DualList, LinksAndUnlinksAtBothEndsAndInside) {
    Item a(0, 1), b(0, 2), c(0, 3), d(0, 4);
    F_dual_list<Item> list;
    EXPECT_EQ(nullptr, list.remove_from_head());
    EXPECT_EQ(nullptr, list.remove_from_tail());
    EXPECT_EQ(0u, list.count());

    list.insert_to_tail(&b);
    list.insert_to_head(&a);
    list.push_back(&d);
    // The one insertion between two neighbours, b and d, so links on both sides have to change.
    list.insert_after(&b, &c);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), ids(list));

    EXPECT_EQ(&a, list.remove_from_head());
    // The new end must not keep a link to the item just taken out.
    EXPECT_EQ(nullptr, b.get_prev());
    EXPECT_EQ(&d, list.remove_from_tail());
    EXPECT_EQ(nullptr, c.get_next());
    list.remove(&b);
    EXPECT_EQ((std::vector<int>{3}), ids(list));
    list.remove(&c);
    EXPECT_EQ(0u, list.size());
    EXPECT_FALSE(list.begin().good());
    EXPECT_TRUE(!list.last());
}

TEST(DualList, ThreadsAnArrayAndMergesByExchange) {
    Item items[3] = {Item(0, 1), Item(0, 2), Item(0, 3)};
    // Links the three items where they stand in the array, which therefore has to outlive the
    // list.
    F_dual_list<Item> full(items, 3);
    F_dual_list<Item> empty;
    // Merging into an empty list hands over all the items, so the list named empty holds them
    // afterwards and full has none.
    empty.merge(full);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), ids(empty));
    EXPECT_EQ(0u, full.count());
    EXPECT_FALSE(full.begin().good());
}

TEST(SortedList, KeepsKeyOrderAndInsertionOrderOfEqualKeys) {
    struct Case {
        std::vector<unsigned int> keys;
        std::vector<int> order; // ids (1-based insertion positions) from head to tail
    };
    // In the first case the ids 1 to 4 have the keys 5, 3, 5, 4. Key 3 is id 2 and key 4 is id 4;
    // the two fives follow in order of arrival, 1 before 3.
    const Case cases[] = {
        {{5, 3, 5, 4}, {2, 4, 1, 3}},
        {{7, 7, 7}, {1, 2, 3}},
        {{9, 8, 7}, {3, 2, 1}},
        // Across the wrap of the 32-bit key: 16 is after 2^32 - 256.
        {{4294967040u, 16}, {1, 2}},
        {{16, 4294967040u}, {2, 1}},
    };
    for (auto const& c : cases) {
        std::vector<Item> items;
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            items.emplace_back(c.keys[i], static_cast<int>(i + 1));
        // Linking starts only once the vector is complete, because growth moves its elements and
        // would leave links pointing at the old places.
        F_sorted_list<Item> list;
        for (Item& item : items)
            list.insert_to_tail_by_grown(&item);
        EXPECT_EQ(c.order, ids(list));
    }
}

struct Node {
    explicit Node(int id) : id(id) {}
    virtual ~Node() = default;
    int id;
    // Not the first member, so Containers::offset has to find the node from its link by means of
    // the member pointer.
    Containers::CyclicList link;
};

std::vector<int> ring(Containers::CyclicList& head) {
    std::vector<int> result;
    for (auto it = head.begin(); it != head.end(); ++it)
        result.push_back(Containers::offset(*it, &Node::link).id);
    return result;
}

TEST(CyclicList, NodesJoinMoveAndLeaveTheirRing) {
    Containers::CyclicList head, other;
    EXPECT_TRUE(head.begin() == head.end());
    Node a(1), b(2), c(3);
    {
        // Leaves the ring when its scope ends, through the destruction of its link and without a
        // call on head.
        Node passing(4);
        for (Node* node : {&a, &b, &passing, &c})
            head.AddToTail(&node->link);
        EXPECT_EQ((std::vector<int>{1, 2, 4, 3}), ring(head));
    }
    EXPECT_EQ((std::vector<int>{1, 2, 3}), ring(head));

    // A node still in one ring is taken out of it when added to another, so no separate removal is
    // needed.
    other.AddToTail(&b.link);
    EXPECT_EQ((std::vector<int>{1, 3}), ring(head));
    EXPECT_EQ((std::vector<int>{2}), ring(other));
}

TEST(ForEach, CallsTheMemberOnEveryObjectInOrder) {
    struct Base {
        virtual ~Base() = default;
        virtual void Notify() { calls->push_back("base"); }
        std::vector<std::string>* calls;
    };
    struct Derived : Base {
        void Notify() override { calls->push_back("derived"); }
    };
    std::vector<std::string> calls;
    Base first;
    Derived second;
    first.calls = second.calls = &calls;
    // The order differs from that of the declarations, so the result shows that the calls follow
    // the list. "derived" shows that a call through the base's member pointer is still virtual.
    std::list<Base*> objects{&second, &first};
    Containers::for_each(objects, &Base::Notify);
    EXPECT_EQ((std::vector<std::string>{"derived", "base"}), calls);
}

} // namespace
