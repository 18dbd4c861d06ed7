// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

// A doubly linked list with an element count and access by 0-based position.
//
// Besides the links, the list keeps a position index (one node pointer per
// position, with a moving start so that removing the front is cheap). Access
// by position is therefore constant time, which keeps the heaps built on top
// of it fast also for groups and sequences with many thousands of entries.
template <class T> class Array {
public:
    struct Node {
        T Data;
        Node* Prev;
        Node* Next;
    };

    Node* Head = nullptr;
    Node* Tail = nullptr;
    uint32_t Count = 0;
    int OwnsNodes = 1;

    Array() = default;

    // A copy is a read-only view of the source's nodes: it never frees them.
    Array(const Array& source)
        : Head(source.Head), Tail(source.Tail), Count(source.Count), OwnsNodes(0),
          Index(source.Index), Start(source.Start) {}

    Array& operator=(const Array&) = delete;

    virtual ~Array() {
        if (!OwnsNodes) return;
        while (Count)
            RemoveAt(0);
    }

    // Appends a copy of value after the tail. Returns false when no node could be had.
    bool Add(const T& value) {
        Node* node = new (std::nothrow) Node{value, Tail, nullptr};
        if (!node) return false;
        if (!Track(node)) {
            delete node;
            return false;
        }
        if (Tail)
            Tail->Next = node;
        else
            Head = node;
        Tail = node;
        ++Count;
        return true;
    }

    // The element at position i, or null when i >= Count.
    T* Get(uint32_t i) const {
        Node* node = NodeAt(i);
        return node ? &node->Data : nullptr;
    }

    // Unlinks and frees the node at position i (never deleting a pointee).
    int RemoveAt(uint32_t i) {
        Node* node = NodeAt(i);
        if (!node) return 0;
        (node->Prev ? node->Prev->Next : Head) = node->Next;
        (node->Next ? node->Next->Prev : Tail) = node->Prev;
        Forget(i);
        --Count;
        delete node;
        return 1;
    }

private:
    std::vector<Node*> Index;
    uint32_t Start = 0;

    // A list of one node, as most lists of the object model are (the group of an item, its one
    // element), needs no index: its node is the head. The index is built at the second node.
    bool Indexed() const { return Index.size() - Start == Count; }

    bool Track(Node* node) {
        if (Count == 0) return true;
        try {
            if (!Indexed()) {
                Index.reserve(Start + 2);
                Index.push_back(Head);
            }
            Index.push_back(node);
            return true;
        } catch (const std::bad_alloc&) {
            if (!Indexed()) Index.resize(Start);
            return false;
        }
    }

    Node* NodeAt(uint32_t i) const {
        if (i >= Count) return nullptr;
        return Indexed() ? Index[Start + i] : Head;
    }

    void Forget(uint32_t i) {
        if (!Indexed()) return;
        if (i == 0) {
            ++Start;
            if (Start == Index.size() || (Start > 64 && Start * 2 > Index.size())) Compact();
            return;
        }
        Index.erase(Index.begin() + Start + i);
    }

    void Compact() {
        Index.erase(Index.begin(), Index.begin() + Start);
        Start = 0;
    }
};

class DICOMObject;

// The items of a sequence: the same operations, the pointers held side by side (a single item in
// place of the storage pointer), so that an item costs its sequence one pointer and not a node.
// A sequence list is never copied.
template <> class Array<DICOMObject*> {
public:
    uint32_t Count = 0;

private:
    // 1 while the one item is held in place of the storage pointer.
    uint32_t Capacity = 1;
    union {
        DICOMObject* One;
        DICOMObject** Many;
    } Items{nullptr};

public:
    Array() = default;
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
    ~Array() {
        if (Capacity > 1) std::free(Items.Many);
    }

    // Appends value after the last item. Returns false when no room could be had.
    bool Add(DICOMObject* value) {
        if (Count == Capacity && !Grow()) return false;
        *Slot(Count++) = value;
        return true;
    }

    // The item at position i, or null when i >= Count.
    DICOMObject** Get(uint32_t i) { return i < Count ? Slot(i) : nullptr; }

    // Removes the pointer at position i (never deleting the item); 0 when i >= Count.
    int RemoveAt(uint32_t i) {
        if (i >= Count) return 0;
        for (DICOMObject** at = Slot(i); ++i < Count; ++at)
            at[0] = at[1];
        --Count;
        return 1;
    }

private:
    DICOMObject** Slot(uint32_t i) { return Capacity > 1 ? Items.Many + i : &Items.One; }

    // Half as much again (at least four), so that a long sequence holds few unused pointers.
    bool Grow() {
        const uint64_t wanted = Capacity < 4 ? 4 : uint64_t(Capacity) + Capacity / 2;
        if (wanted > UINT32_MAX / sizeof(DICOMObject*)) return false;
        void* grown = std::realloc(Capacity > 1 ? Items.Many : nullptr,
                                   size_t(wanted) * sizeof(DICOMObject*));
        if (!grown) return false;
        auto* many = static_cast<DICOMObject**>(grown);
        if (Capacity == 1 && Count == 1) many[0] = Items.One;
        Items.Many = many;
        Capacity = uint32_t(wanted);
        return true;
    }
};
