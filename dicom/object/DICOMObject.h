// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/object/Array.h"
#include "dicom/object/DataSetTags.h"
#include "dicom/object/VR.h"

class DeletionChain;
class ElementSlots;

// A set of data elements kept by group. Elements go in with Push in any order and come out with
// Pop in ascending tag order, each group headed by a freshly computed group length element.
// Reading out is destructive: Pop hands each element to the caller.
//
// An object costs three words whatever it holds: its one element in place of the storage
// pointer, or a block of element pointers in the order of their pushes (ElementSlots). The
// groups are formed when a read-out begins: each group's elements then go through a heap in
// push order (ReadOutCursor), so that elements with equal tags come out as a heap of the group's
// elements gives them. Deleting goes through a DeletionChain.
class DICOMObject {
    // The element (one held), the block of elements (more), tagged with the read-out state.
    uintptr_t Store = 0;
    uint32_t Count = 0;

public:
    // The running encoded length of the object: every element's 8 bytes and even value, 12 for
    // each group's length element, and what PushItem adds for sequences and items.
    int32_t Length = 0;

    DICOMObject() = default;
    DICOMObject(const DICOMObject&) = delete;
    DICOMObject& operator=(const DICOMObject&) = delete;
    // Deletes every element still held; never allocates, however deeply items nest.
    virtual ~DICOMObject();

    // Attaches item as the next item of the sequence of the last element pushed; 1 when
    // attached (the object then owns it), 0 when refused (it stays with the caller).
    virtual int PushItem(DICOMObject* item);
    // 1 when the object has taken the VR (or deleted it, for a group length element), 0 when it
    // refused it (it stays with the caller).
    virtual int Push(VR* vr);
    // The next element in tag order, owned by the caller from now on; null when exhausted.
    virtual VR* Pop();
    // Deletes every element; returns 1.
    virtual int Reset();

    // 1 while a read-out is under way: pushes are refused and GetVR finds nothing.
    int Popping() const;
    // Whether the object holds no element (before a read-out, or what a read-out has left).
    bool Empty() const;
    // The element most recently pushed, to which PushItem attaches items; null when the object
    // is empty or being read out.
    VR* LastVR() const;

    // The element with that tag, left in the object; null when absent or while reading out.
    // Among elements of equal tags, the first in the position order of a heap of the group's
    // elements filled in push order (not always the first pushed).
    VR* GetVR(uint16_t group, uint16_t element) const;
    VR* GetVR(ElementTag tag) const { return GetVR(tag.Group, tag.Element); }
    // The element's value as an unsigned 16-bit little-endian number; 0 when absent or empty.
    uint16_t GetUINT16(uint16_t group, uint16_t element) const;
    uint16_t GetUINT16(ElementTag tag) const { return GetUINT16(tag.Group, tag.Element); }

    // Deletes a sequence list and its items without recursing through nested sequences and
    // without allocating.
    static void DeleteSequence(Array<DICOMObject*>* sequence);

private:
    friend class DeletionChain;

    ElementSlots* Elements() const;
    VR* Single() const;
    VR** Slots() const;
    bool Append(VR* vr);
    bool NewGroup(uint16_t group);
    void BeginReadOut();
    VR* NextOfSingle();
    VR* NextOfBlock();
    void EndReadOut();
    // Hands every element still held to the chain, and frees the store.
    void TakeElements(DeletionChain& chain);
    void ReleaseStore();
};

// A DIMSE command set.
class DICOMCommandObject : public DICOMObject {};

// A data set: a message's data, a file's contents or a sequence item.
class DICOMDataObject : public DICOMObject {};
