// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dicom/object/Array.h"
#include "dicom/object/FixedArrayElement.h"
#include "dicom/object/PQueue.h"

namespace {

// Checks the list Array, whose nodes can be reached by position or by following links, and the
// heaps PQueue and PQueueOfPtr, which give the smallest key first. The list tests add and remove
// elements, then compare positions, Count, Head and Tail. The heap tests push everything and pop
// until Count is zero. The pointer heap orders items by HeapKey() and holds pointers into storage
// that the test keeps alive.
struct Keyed {
    unsigned Key;
    char Name;
    unsigned HeapKey() const { return Key; }
};

std::string PopAll(PQueueOfPtr<Keyed*>& queue) {
    std::string names;
    while (queue.Count)
        names += queue.Pop()->Name;
    return names;
}

TEST(ArrayTest, PositionsOutsideTheListGiveNothing) {
    Array<int> list;
    EXPECT_EQ(list.Get(0), nullptr);
    list.Add(7);
    list.Add(8);
    EXPECT_EQ(*list.Get(1), 8);
    EXPECT_EQ(list.Get(2), nullptr);
    EXPECT_EQ(list.RemoveAt(2), 0);
    EXPECT_EQ(list.Count, 2u);
}

TEST(ArrayTest, RemovingKeepsLinksAndPositionsConsistent) {
    Array<int> list;
    for (int i = 0; i < 200; ++i)
        list.Add(i);
    // Taking out 100 and then the first fifty leaves 200 - 1 - 50 = 149 values: 50 to 99 at
    // positions 0 to 49, then 101 at position 50.
    EXPECT_EQ(list.RemoveAt(100), 1);
    for (int i = 0; i < 50; ++i)
        list.RemoveAt(0);
    ASSERT_EQ(list.Count, 149u);
    EXPECT_EQ(*list.Get(0), 50);
    EXPECT_EQ(*list.Get(49), 99);
    EXPECT_EQ(*list.Get(50), 101);
    EXPECT_EQ(list.Head->Data, 50);
    EXPECT_EQ(list.Tail->Data, 199);
    int walked = 0;
    // Following Next checks the links independently of Get, which may find a node another way.
    for (auto* node = list.Head; node; node = node->Next)
        ++walked;
    EXPECT_EQ(walked, 149);
}

TEST(ArrayTest, RemovingTheOnlyElementEmptiesHeadAndTail) {
    Array<int> list;
    list.Add(1);
    EXPECT_EQ(list.RemoveAt(0), 1);
    EXPECT_EQ(list.Head, nullptr);
    EXPECT_EQ(list.Tail, nullptr);
    // Adding after the list ran empty shows that Head and Tail are set up anew.
    list.Add(2);
    EXPECT_EQ(*list.Get(0), 2);
}

// A list goes between one node (held without an index) and more (indexed) without losing a
// position: growing, shrinking back to one and to none, and growing again.
TEST(ArrayTest, PositionsHoldAcrossOneAndManyNodes) {
    Array<int> list;
    const struct {
        bool Add;
        int ValueOrPosition;
        std::vector<int> Expected;
    } steps[] = {
        {true, 1, {1}},       {true, 2, {1, 2}},  {false, 0, {2}}, {true, 3, {2, 3}},
        {false, 1, {2}},      {false, 0, {}},     {true, 4, {4}},  {true, 5, {4, 5}},
        {true, 6, {4, 5, 6}}, {false, 1, {4, 6}},
    };
    for (const auto& step : steps) {
        if (step.Add)
            list.Add(step.ValueOrPosition);
        else
            list.RemoveAt(uint32_t(step.ValueOrPosition));
        ASSERT_EQ(list.Count, step.Expected.size());
        for (uint32_t i = 0; i < list.Count; ++i)
            EXPECT_EQ(*list.Get(i), step.Expected[i]) << i;
        EXPECT_EQ(list.Get(list.Count), nullptr);
    }
}

TEST(ArrayTest, DestroyingACopyLeavesTheSourceIntact) {
    Array<std::string> list;
    list.Add("a");
    list.Add("b");
    {
        Array<std::string> view(list);
        // The copy shares the nodes without owning them, so leaving this scope must not free them.
        EXPECT_EQ(view.OwnsNodes, 0);
        EXPECT_EQ(*view.Get(1), "b");
    }
    ASSERT_EQ(list.Count, 2u);
    EXPECT_EQ(*list.Get(0), "a");
    EXPECT_EQ(*list.Get(1), "b");
}

TEST(PQueueTest, ValuesComeOutSmallestFirst) {
    PQueue<FixedArrayElement<unsigned, int>> queue;
    for (unsigned key : {5u, 3u, 5u, 1u})
        queue.Push({key, 0});
    std::vector<unsigned> keys;
    while (queue.Count)
        keys.push_back(queue.Pop().Key);
    EXPECT_EQ(keys, (std::vector<unsigned>{1, 3, 5, 5}));
}

TEST(PQueueTest, EqualKeysComeOutInTheHeapsOrder) {
    struct Case {
        const char* pushed;
        const char* popped;
    };
    // With XYZ, popping X moves the last item Z to the root, and Y, being equal and not smaller,
    // does not displace it.
    for (Case c : {Case{"XY", "XY"}, Case{"XYZ", "XZY"}}) {
        std::vector<Keyed> items;
        for (const char* n = c.pushed; *n; ++n)
            items.push_back({4, *n});
        // The queue is filled after the vector is complete, since a growing vector would move the
        // items the pointers refer to.
        PQueueOfPtr<Keyed*> queue;
        for (auto& item : items)
            queue.Push(&item);
        EXPECT_EQ(PopAll(queue), c.popped) << c.pushed;
    }
}

TEST(PQueueTest, ManyKeysPopSorted) {
    std::vector<Keyed> items;
    for (unsigned i = 0; i < 1000; ++i)
        items.push_back({(i * 7919u) % 1000u, 'a'});
    PQueueOfPtr<Keyed*> queue;
    for (auto& item : items)
        queue.Push(&item);
    unsigned last = 0;
    while (queue.Count) {
        unsigned key = queue.Pop()->Key;
        EXPECT_LE(last, key);
        last = key;
    }
}

} // namespace
