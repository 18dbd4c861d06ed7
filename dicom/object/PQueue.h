#pragma once

#include <utility>

#include "dicom/object/Array.h"

// The smallest-first heap kept inside an Array, shared by PQueue (values) and
// PQueueOfPtr (pointers ordered by the pointee's key). Less(a, b) tells whether
// the key of a is strictly smaller than the key of b.
template <class T, class Less> class HeapArray : public Array<T> {
public:
    void Push(const T& value) {
        if (!this->Add(value)) return;
        uint32_t c = this->Count - 1;
        while (c > 0) {
            uint32_t p = (c - 1) / 2;
            if (!Less()(*this->Get(c), *this->Get(p))) return;
            std::swap(*this->Get(c), *this->Get(p));
            c = p;
        }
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
        *this->Get(SiftDown(last)) = last;
        return Slot;
    }

private:
    T Slot{};

    // Moves the hole at the root down to where x belongs; returns its position.
    uint32_t SiftDown(const T& x) {
        uint32_t m = this->Count;
        uint32_t h = 0;
        for (;;) {
            uint32_t l = 2 * h + 1;
            uint32_t r = 2 * h + 2;
            if (r >= m) {
                if (l < m && Less()(*this->Get(l), x)) {
                    *this->Get(h) = *this->Get(l);
                    h = l;
                }
                return h;
            }
            uint32_t child = Less()(*this->Get(r), *this->Get(l)) ? r : l;
            if (!Less()(*this->Get(child), x)) return h;
            *this->Get(h) = *this->Get(child);
            h = child;
        }
    }
};

template <class T> struct ValueLess {
    bool operator()(const T& a, const T& b) const { return a < b; }
};

// Pointees provide HeapKey(): VR orders by (group, element), VRGroupPQueue by group.
template <class P> struct PointeeLess {
    bool operator()(const P a, const P b) const { return a->HeapKey() < b->HeapKey(); }
};

template <class T> class PQueue : public HeapArray<T, ValueLess<T>> {};

template <class P> class PQueueOfPtr : public HeapArray<P, PointeeLess<P>> {};
