// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/object/ReadOutCursor.h"
#include "dicom/object/VR.h"

struct GroupSet;

// The elements of an object that holds two or more, in the order of their pushes: one block of
// this header and the element pointers after it. The header keeps the fill state, what the
// pushes left the groups like, so that a push finds out cheaply whether it begins a group, and
// the read-out cursor. A block is made and freed only by these functions.
class ElementSlots {
public:
    // Where the read-out stands; before the first slot until a read-out begins.
    ReadOutCursor Cursor;

    // A block of room for four that holds first; null when no memory could be had.
    static ElementSlots* New(VR* first);
    // The block with vr in the slot after the count filled ones, grown when full (half as much
    // again, so that a large object holds few unused pointers); the block may have moved. Null
    // when no room could be had: the block is then as it was.
    static ElementSlots* Append(ElementSlots* block, uint32_t count, VR* vr);
    // Frees the block (not the elements); block is not null.
    static void Free(ElementSlots* block);

    VR** Slots() { return reinterpret_cast<VR**>(this + 1); }

    // Whether a push of group to the count elements would begin a group not held yet.
    bool BeginsGroup(uint16_t group, uint32_t count);
    // Sorts the count slots by group, keeping push order within each group, and sets the
    // cursor before the first of them.
    void BeginReadOut(uint32_t count);

private:
    uint32_t Capacity;
    // The group of the last push, and whether groups never went down from one push to the next.
    uint16_t LastGroup;
    uint8_t Ordered;
    // The groups present, kept once pushes of a larger object left group order.
    GroupSet* Known;
};

static_assert(sizeof(ElementSlots) <= 32, "a block's header takes four words at most");
