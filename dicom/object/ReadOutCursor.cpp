// SPDX-License-Identifier: MIT
#include "dicom/object/ReadOutCursor.h"

#include <cstdlib>

#include "dicom/object/PQueue.h"

namespace {

using ByTag = PointeeLess<VR*>;

auto At(VR** base) {
    return [base](uint32_t i) -> VR*& { return base[i]; };
}

// Whether the count elements from first on have strictly ascending element numbers.
bool Ascending(VR* const* first, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i)
        if (first[i]->Element <= first[i - 1]->Element) return false;
    return true;
}

} // namespace

void ReadOutCursor::Start() {
    Begin = End = Left = 0;
    Mode = Between;
}

bool ReadOutCursor::EnterGroup(VR** slots, uint32_t count) {
    if (End == count) return false;
    // The next group: its elements, in the order of their pushes, become its heap.
    Begin = End;
    const uint16_t group = slots[Begin]->Group;
    uint32_t end = Begin + 1;
    while (end < count && slots[end]->Group == group)
        ++end;
    End = end;
    Left = end - Begin;
    VR** base = slots + Begin;
    Mode = Ascending(base, Left) ? InOrder : FromHeap;
    // Distinct ascending keys come out of a heap in the same order: no heap is needed.
    if (Mode == FromHeap)
        for (uint32_t c = 1; c < Left; ++c)
            heap::SiftUp<ByTag>(At(base), c);
    return true;
}

VR* ReadOutCursor::Next(VR** slots) {
    if (Left == 0) {
        Mode = Between;
        return nullptr;
    }
    if (Mode == InOrder) {
        --Left;
        return slots[Begin++];
    }
    VR** base = slots + Begin;
    VR* vr = base[0];
    if (--Left) {
        VR* last = base[Left];
        base[heap::SiftDown<ByTag>(At(base), Left, last)] = last;
    }
    return vr;
}

VR* FirstInGroupHeap(VR* const* slots, uint32_t count, const VR* key, VR* first) {
    uint32_t held = 0;
    for (uint32_t i = 0; i < count; ++i)
        held += slots[i]->Group == key->Group;
    VR** heap = static_cast<VR**>(std::malloc(size_t(held) * sizeof(VR*)));
    if (!heap) return first;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (slots[i]->Group != key->Group) continue;
        heap[n] = slots[i];
        heap::SiftUp<ByTag>(At(heap), n++);
    }
    VR* found = first;
    for (uint32_t i = 0; i < n; ++i) {
        if (heap[i]->Element != key->Element) continue;
        found = heap[i];
        break;
    }
    std::free(heap);
    return found;
}
