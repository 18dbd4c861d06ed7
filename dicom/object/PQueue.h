// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <utility>

#include "dicom/object/Array.h"

// The steps of a smallest-first heap, over any storage that reaches its elements by position:
// at(i) is the element at position i. Less(a, b) tells whether the key of a is strictly smaller
// than the key of b. Equal keys are never exchanged, so equal elements come out in the order that
// these exact steps give (not always the order they went in).
namespace heap {

// The element just added at position c rises while it is strictly smaller than its parent.
template <class Less, class At> void SiftUp(At at, uint32_t c) {
    while (c > 0) {
        uint32_t p = (c - 1) / 2;
        if (!Less()(at(c), at(p))) return;
        std::swap(at(c), at(p));
        c = p;
    }
}

// Moves the hole at the root of a heap of m elements down to where x belongs; returns its position.
template <class Less, class At, class T> uint32_t SiftDown(At at, uint32_t m, const T& x) {
    uint32_t h = 0;
    for (;;) {
        uint32_t l = 2 * h + 1;
        uint32_t r = 2 * h + 2;
        if (r >= m) {
            if (l < m && Less()(at(l), x)) {
                at(h) = at(l);
                h = l;
            }
            return h;
        }
        uint32_t child = Less()(at(r), at(l)) ? r : l;
        if (!Less()(at(child), x)) return h;
        at(h) = at(child);
        h = child;
    }
}

} // namespace heap

// The smallest-first heap kept inside an Array, shared by PQueue (values) and PQueueOfPtr
// (pointers ordered by the pointee's key).
template <class T, class Less> class HeapArray : public Array<T> {
public:
    void Push(const T& value) {
        if (!this->Add(value)) return;
        heap::SiftUp<Less>(At(), this->Count - 1);
    }

    // Removes the smallest element; the result lives in the queue's slot until the next pop.
    // Callers test Count first: a pop needs a non-empty queue.
    T& Pop() {
        Slot = *this->Get(0);
        uint32_t n = this->Count;
        if (n == 1) {
            this->RemoveAt(0);
            return Slot;
        }
        T last = *this->Get(n - 1);
        this->RemoveAt(n - 1);
        *this->Get(heap::SiftDown<Less>(At(), this->Count, last)) = last;
        return Slot;
    }

private:
    T Slot{};

    auto At() {
        return [this](uint32_t i) -> T& { return *this->Get(i); };
    }
};

template <class T> struct ValueLess {
    bool operator()(const T& a, const T& b) const { return a < b; }
};

// Pointees provide HeapKey(): VR orders by (group, element).
template <class P> struct PointeeLess {
    bool operator()(const P a, const P b) const { return a->HeapKey() < b->HeapKey(); }
};

template <class T> class PQueue : public HeapArray<T, ValueLess<T>> {};

template <class P> class PQueueOfPtr : public HeapArray<P, PointeeLess<P>> {};
