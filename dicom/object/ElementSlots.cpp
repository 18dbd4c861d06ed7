// SPDX-License-Identifier: MIT
#include "dicom/object/ElementSlots.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Up to this many elements, whether a group is present is found by looking at them all.
constexpr uint32_t ScanLimit = 64;
// The room of a new block.
constexpr uint32_t FirstCapacity = 4;

// The slots lie directly behind the header, so one realloc moves both. A null block makes a new
// one whose header fields are still unset; on failure the old block stays valid.
ElementSlots* Resize(ElementSlots* block, uint32_t capacity) {
    return static_cast<ElementSlots*>(
        std::realloc(block, sizeof(ElementSlots) + size_t(capacity) * sizeof(VR*)));
}

} // namespace

// The groups present in an object whose pushes left group order, ascending.
struct GroupSet {
    uint32_t Count;
    uint32_t Capacity;

    uint16_t* Groups() { return reinterpret_cast<uint16_t*>(this + 1); }

    bool Contains(uint16_t group) { return std::binary_search(Groups(), Groups() + Count, group); }

    // Sorts a copy of the groups and drops repeats: slots of groups 8, 16, 8 give 8, 16 with Count
    // 2 and Capacity 3. Null when no memory could be had.
    static GroupSet* Of(VR* const* slots, uint32_t count) {
        auto* set =
            static_cast<GroupSet*>(std::malloc(sizeof(GroupSet) + count * sizeof(uint16_t)));
        if (!set) return nullptr;
        uint16_t* groups = set->Groups();
        for (uint32_t i = 0; i < count; ++i)
            groups[i] = slots[i]->Group;
        std::sort(groups, groups + count);
        set->Count = uint32_t(std::unique(groups, groups + count) - groups);
        set->Capacity = count;
        return set;
    }

    // The set with group added in its place; null (the set freed) when no room could be had.
    static GroupSet* Insert(GroupSet* set, uint16_t group) {
        if (set->Count == set->Capacity) {
            // Doubling needs a Capacity above 0, which holds because BeginsGroup makes a set only
            // for more than ScanLimit elements.
            const uint32_t capacity = set->Capacity * 2;
            void* grown = std::realloc(set, sizeof(GroupSet) + capacity * sizeof(uint16_t));
            if (!grown) {
                std::free(set);
                return nullptr;
            }
            set = static_cast<GroupSet*>(grown);
            set->Capacity = capacity;
        }
        uint16_t* groups = set->Groups();
        uint16_t* at = std::lower_bound(groups, groups + set->Count, group);
        // Shifts the larger groups up one place, keeping the ascending order that both binary
        // searches rely on.
        std::memmove(at + 1, at, (groups + set->Count - at) * sizeof(uint16_t));
        *at = group;
        ++set->Count;
        return set;
    }
};

ElementSlots* ElementSlots::New(VR* first) {
    ElementSlots* block = Resize(nullptr, FirstCapacity);
    if (!block) return nullptr;
    block->Capacity = FirstCapacity;
    block->LastGroup = first->Group;
    block->Ordered = 1;
    block->Known = nullptr;
    block->Cursor.Start();
    block->Slots()[0] = first;
    return block;
}

ElementSlots* ElementSlots::Append(ElementSlots* block, uint32_t count, VR* vr) {
    if (count == block->Capacity) {
        // Full blocks grow 4, 6, 9, 13; the sum is taken in 64 bits so that it cannot wrap before
        // the check below.
        const uint64_t capacity = uint64_t(count) + count / 2;
        if (capacity > UINT32_MAX / sizeof(VR*)) return nullptr;
        block = Resize(block, uint32_t(capacity));
        if (!block) return nullptr;
        block->Capacity = uint32_t(capacity);
    }
    block->Slots()[count] = vr;
    const uint16_t group = vr->Group;
    if (group < block->LastGroup) block->Ordered = 0;
    // A group equal to the last one is already in the set, so the search is skipped. If Insert
    // fails, Known turns null and the push still succeeds; BeginsGroup can build the set again
    // from the slots.
    if (block->Known && group != block->LastGroup && !block->Known->Contains(group))
        block->Known = GroupSet::Insert(block->Known, group);
    block->LastGroup = group;
    return block;
}

void ElementSlots::Free(ElementSlots* block) {
    std::free(block->Known);
    std::free(block);
}

bool ElementSlots::BeginsGroup(uint16_t group, uint32_t count) {
    if (group == LastGroup) return false;
    if (Ordered && group > LastGroup) return true;
    if (!Known && count > ScanLimit) Known = GroupSet::Of(Slots(), count);
    if (Known) return !Known->Contains(group);
    VR** slots = Slots();
    // Also the fallback for a larger object when the set could not be allocated: slower, but the
    // answer is the same.
    for (uint32_t i = 0; i < count; ++i)
        if (slots[i]->Group == group) return false;
    return true;
}

void ElementSlots::BeginReadOut(uint32_t count) {
    VR** slots = Slots();
    if (!Ordered)
        std::stable_sort(slots, slots + count,
                         [](const VR* a, const VR* b) { return a->Group < b->Group; });
    Ordered = 1;
    // A later BeginsGroup makes a new set from the slots if it needs one.
    std::free(Known);
    Known = nullptr;
    Cursor.Start();
}
