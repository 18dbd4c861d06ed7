// SPDX-License-Identifier: MIT
#include "dicom/object/DICOMObject.h"

#include <new>

#include "dicom/object/ByteOrder.h"
#include "dicom/object/DeletionChain.h"
#include "dicom/object/ElementSlots.h"
#include "dicom/object/ReadOutCursor.h"
#include "dicom/object/TypeCodes.h"

namespace {

// The bytes of a group length element: tag, length and its 4-byte value.
const uint32_t GroupLengthSize = 12;
// The bytes that a sequence, and each of its items, adds for its delimiters.
const uint32_t DelimiterSize = 16;
// The tag bits of the store: a read-out is under way; (one element) its group length was given.
const uintptr_t Reading = 1;
const uintptr_t GroupGiven = 2;
const uintptr_t TagBits = Reading | GroupGiven;

// The length is kept signed; it wraps like its unsigned counterpart.
void Grow(int32_t& length, uint32_t n) {
    length = int32_t(uint32_t(length) + n);
}
void Shrink(int32_t& length, uint32_t n) {
    length = int32_t(uint32_t(length) - n);
}

// What one element adds to a length: 8 bytes of tag and length, the value padded to even.
uint32_t EncodedSize(const VR& vr) {
    return 8 + vr.Length + (vr.Length & 1);
}

// What an element's sequence adds to its group's length: its delimiters and every item.
uint32_t SequenceSize(const VR& vr) {
    if (!vr.Sequence) return 0;
    uint32_t size = DelimiterSize;
    for (uint32_t i = 0; i < vr.Sequence->Count; ++i)
        size += uint32_t((*vr.Sequence->Get(i))->Length) + DelimiterSize;
    return size;
}

// A new group length element for the count elements from first on, all of one group.
VR* GroupLengthOf(VR* const* first, uint32_t count) {
    uint32_t length = 0;
    for (uint32_t i = 0; i < count; ++i)
        length += EncodedSize(*first[i]) + SequenceSize(*first[i]);
    VR* vr = new (std::nothrow) VR(first[0]->Group, 0x0000, 4, 1);
    if (!vr) {
        ReportVRShortage(uint32_t(sizeof(VR)));
        return nullptr;
    }
    vr->TypeCode = TypeCode::UL;
    if (!vr->Data) {
        // The constructor has reported it; an element without data must not claim a value.
        vr->Length = 0;
        return vr;
    }
    uint8_t* bytes = static_cast<uint8_t*>(vr->Data);
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(length >> (8 * i));
    return vr;
}

} // namespace

DICOMObject::~DICOMObject() {
    DeletionChain chain;
    TakeElements(chain);
}

int DICOMObject::PushItem(DICOMObject* item) {
    VR* last = LastVR();
    if (!item || !last) return 0;
    if (!last->Sequence) {
        last->Sequence = new (std::nothrow) Array<DICOMObject*>;
        if (!last->Sequence) return 0;
        Grow(Length, DelimiterSize);
    }
    if (!last->Sequence->Add(item)) return 0;
    Grow(Length, uint32_t(item->Length) + DelimiterSize);
    return 1;
}

int DICOMObject::Push(VR* vr) {
    if (!vr || Popping()) return 0;
    if (vr->Length == UndefinedLength) vr->Length = 0;
    if (vr->Element == 0x0000) {
        delete vr;
        return 1;
    }
    const bool fresh = NewGroup(vr->Group);
    if (!Append(vr)) return 0;
    if (fresh) Grow(Length, GroupLengthSize);
    Grow(Length, EncodedSize(*vr));
    return 1;
}

VR* DICOMObject::Pop() {
    if (!Popping()) {
        if (Count == 0) return nullptr;
        BeginReadOut();
    }
    return Count > 1 ? NextOfBlock() : NextOfSingle();
}

int DICOMObject::Reset() {
    {
        DeletionChain chain;
        TakeElements(chain);
    }
    Length = 0;
    return 1;
}

int DICOMObject::Popping() const {
    return int(Store & Reading);
}

bool DICOMObject::Empty() const {
    const ElementSlots* block = Elements();
    if (!block) return Count == 0;
    if (!Popping()) return false;
    return block->Cursor.Done(Count);
}

VR* DICOMObject::LastVR() const {
    if (Popping() || Count == 0) return nullptr;
    return Count == 1 ? Single() : Slots()[Count - 1];
}

VR* DICOMObject::GetVR(uint16_t group, uint16_t element) const {
    if (Popping() || Count == 0) return nullptr;
    if (Count == 1) {
        VR* vr = Single();
        return vr->Group == group && vr->Element == element ? vr : nullptr;
    }
    VR** slots = Slots();
    VR* found = nullptr;
    for (uint32_t i = 0; i < Count; ++i) {
        if (slots[i]->Group != group || slots[i]->Element != element) continue;
        if (found) return FirstInGroupHeap(slots, Count, slots[i], found);
        found = slots[i];
    }
    return found;
}

uint16_t DICOMObject::GetUINT16(uint16_t group, uint16_t element) const {
    const VR* vr = GetVR(group, element);
    if (!vr || !vr->Length || !vr->Data) return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(vr->Data);
    if (vr->Length == 1) return bytes[0];
    return LittleEndian16(bytes);
}

void DICOMObject::DeleteSequence(Array<DICOMObject*>* sequence) {
    DeletionChain chain;
    chain.DeleteItems(sequence);
}

ElementSlots* DICOMObject::Elements() const {
    return Count > 1 ? reinterpret_cast<ElementSlots*>(Store & ~TagBits) : nullptr;
}

VR* DICOMObject::Single() const {
    return Count == 1 ? reinterpret_cast<VR*>(Store & ~TagBits) : nullptr;
}

VR** DICOMObject::Slots() const {
    return Elements()->Slots();
}

bool DICOMObject::Append(VR* vr) {
    if (Count == 0) {
        Store = reinterpret_cast<uintptr_t>(vr);
        Count = 1;
        return true;
    }
    ElementSlots* block = Elements();
    if (!block) block = ElementSlots::New(Single());
    if (block) block = ElementSlots::Append(block, Count, vr);
    if (!block) return false;
    Store = reinterpret_cast<uintptr_t>(block);
    ++Count;
    return true;
}

// Whether a push of group would begin a group that the object does not hold yet.
bool DICOMObject::NewGroup(uint16_t group) {
    if (Count == 0) return true;
    if (Count == 1) return Single()->Group != group;
    return Elements()->BeginsGroup(group, Count);
}

void DICOMObject::BeginReadOut() {
    if (ElementSlots* block = Elements()) block->BeginReadOut(Count);
    Store |= Reading;
}

VR* DICOMObject::NextOfSingle() {
    VR* vr = Single();
    if (!vr) {
        EndReadOut();
        return nullptr;
    }
    if (!(Store & GroupGiven)) {
        Store |= GroupGiven;
        Shrink(Length, GroupLengthSize);
        // Without a group length element (no memory for it) the element follows.
        if (VR* groupLength = GroupLengthOf(&vr, 1)) return groupLength;
    }
    Store = Reading | GroupGiven;
    Count = 0;
    Shrink(Length, EncodedSize(*vr));
    return vr;
}

VR* DICOMObject::NextOfBlock() {
    ElementSlots* block = Elements();
    ReadOutCursor& cursor = block->Cursor;
    VR** slots = block->Slots();
    for (;;) {
        if (cursor.BetweenGroups()) {
            if (!cursor.EnterGroup(slots, Count)) {
                EndReadOut();
                return nullptr;
            }
            Shrink(Length, GroupLengthSize);
            // Without a group length element (no memory for it) the group's elements follow.
            if (VR* groupLength = GroupLengthOf(cursor.Group(slots), cursor.Held()))
                return groupLength;
        }
        if (VR* vr = cursor.Next(slots)) {
            Shrink(Length, EncodedSize(*vr));
            return vr;
        }
    }
}

void DICOMObject::EndReadOut() {
    ReleaseStore();
    Length = 0;
}

void DICOMObject::TakeElements(DeletionChain& chain) {
    if (Count == 1) {
        chain.Dispose(Single());
    } else if (ElementSlots* block = Elements()) {
        block->Cursor.ForEachLeft(block->Slots(), Count, [&chain](VR* vr) { chain.Dispose(vr); });
    }
    ReleaseStore();
}

void DICOMObject::ReleaseStore() {
    if (ElementSlots* block = Elements()) ElementSlots::Free(block);
    Store = 0;
    Count = 0;
}

static_assert(sizeof(DICOMObject) <= 3 * sizeof(void*), "an object costs three words");
