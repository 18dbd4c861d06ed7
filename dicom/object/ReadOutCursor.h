// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/object/VR.h"

// Where the read-out of an object's element slots stands (ElementSlots). The slots, sorted by
// group, are given group by group: a group's elements in push order when their element numbers
// ascend, otherwise from a heap built in place over the group's slots, which gives them in tag
// order (equal tags as the heap's steps give them). Until a read-out begins the cursor stands
// before the first slot, so every slot is still to be given.
class ReadOutCursor {
public:
    // Before the first slot, between groups.
    void Start();

    // Whether the cursor stands between two groups (or before the first).
    bool BetweenGroups() const { return Mode == Between; }
    // Makes the group at the next of the count slots the current one. False when every slot
    // has been entered.
    bool EnterGroup(VR** slots, uint32_t count);
    // The elements of the current group still to be given, in the slots from Group(slots) on.
    VR* const* Group(VR** slots) const { return slots + Begin; }
    uint32_t Held() const { return Left; }
    // The next element of the current group; null when the group is done: the cursor then
    // stands between groups.
    VR* Next(VR** slots);
    // Whether nothing is left of the count slots: not in the current group, not after it.
    bool Done(uint32_t count) const { return (Mode == Between || Left == 0) && End == count; }

    // Calls give for each element of the count slots not yet given.
    template <class Give> void ForEachLeft(VR** slots, uint32_t count, Give give) const {
        if (Mode != Between)
            for (uint32_t i = Begin; i < Begin + Left; ++i)
                give(slots[i]);
        for (uint32_t i = End; i < count; ++i)
            give(slots[i]);
    }

private:
    enum : uint8_t { Between, FromHeap, InOrder };

    // The current group's first slot still held, where its heap lies, and the slot after it.
    uint32_t Begin;
    uint32_t End;
    // The current group's elements still held.
    uint32_t Left;
    uint8_t Mode;
};

// Of the count elements from slots on, in push order, the one equal in tag to key that a heap of
// its group's elements, filled in push order, holds at the smallest position: what a walk of that
// heap finds first among equal tags. Without memory for the heap, first (the first pushed).
VR* FirstInGroupHeap(VR* const* slots, uint32_t count, const VR* key, VR* first);
