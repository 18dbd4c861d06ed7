#include "dicom/object/DICOMObject.h"

#include <new>

#include "dicom/object/ByteOrder.h"
#include "dicom/object/ReportError.h"
#include "dicom/object/TypeCodes.h"

namespace {

// The bytes of a group length element: tag, length and its 4-byte value.
const uint32_t GroupLengthSize = 12;
// The bytes that a sequence, and each of its items, adds for its delimiters.
const uint32_t DelimiterSize = 16;

// The length is kept signed; it wraps like its unsigned counterpart.
void Grow(int32_t& length, uint32_t n) {
    length = int32_t(uint32_t(length) + n);
}
void Shrink(int32_t& length, uint32_t n) {
    length = int32_t(uint32_t(length) - n);
}

VR* NewGroupLength(const VRGroupPQueue& group) {
    VR* vr = new (std::nothrow) VR(group.Group, 0x0000, 4, 1);
    if (!vr) {
        ReportError(1, "VR: out of memory allocating %d bytes\n", uint32_t(sizeof(VR)));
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
        bytes[i] = uint8_t(group.Length >> (8 * i));
    return vr;
}

void TakeItems(Array<DICOMObject*>& sequence, std::vector<DICOMObject*>& items) {
    for (uint32_t i = 0; i < sequence.Count; ++i)
        items.push_back(*sequence.Get(i));
}

void TakeGroupItems(VRGroupPQueue& group, std::vector<DICOMObject*>& items) {
    for (uint32_t i = 0; i < group.Count; ++i) {
        VR* vr = *group.Get(i);
        if (!vr->Sequence) continue;
        TakeItems(*vr->Sequence, items);
        delete vr->Sequence;
        vr->Sequence = nullptr;
    }
}

void DeleteElements(VRGroupPQueue* group) {
    for (uint32_t i = 0; i < group->Count; ++i)
        delete *group->Get(i);
    delete group;
}

void DeleteGroups(Array<VRGroupPQueue*>& groups) {
    while (groups.Count) {
        DeleteElements(*groups.Get(0));
        groups.RemoveAt(0);
    }
}

} // namespace

DICOMObject::DICOMObject() {
    Groups.OwnsNodes = 0;
}

DICOMObject::~DICOMObject() {
    DeleteAll();
}

int DICOMObject::PushItem(DICOMObject* item) {
    if (!item || Popping || !LastVR || !LastGroup) return 0;
    if (!LastVR->Sequence) {
        LastVR->Sequence = new (std::nothrow) Array<DICOMObject*>;
        if (!LastVR->Sequence) return 0;
        LastGroup->Length += DelimiterSize;
        Grow(Length, DelimiterSize);
    }
    if (!LastVR->Sequence->Add(item)) return 0;
    uint32_t size = uint32_t(item->Length) + DelimiterSize;
    LastGroup->Length += size;
    Grow(Length, size);
    return 1;
}

int DICOMObject::Push(VR* vr) {
    if (!vr || Popping) return 0;
    if (vr->Length == 0xFFFFFFFF) vr->Length = 0;
    if (vr->Element == 0x0000) {
        delete vr;
        return 1;
    }
    VRGroupPQueue* group = GroupFor(vr->Group);
    if (!group || !group->Push(vr)) return 0;
    LastVR = vr;
    Grow(Length, VRGroupPQueue::EncodedSize(*vr));
    return 1;
}

VR* DICOMObject::Pop() {
    if (!Popping && !BeginReadOut()) return nullptr;
    for (;;) {
        if (!CurrentGroup) {
            if (!Count) {
                Popping = 0;
                LastGroup = nullptr;
                LastVR = nullptr;
                return nullptr;
            }
            // Without a group length element (no memory for it) the group's elements follow.
            if (VR* groupLength = NextGroup()) return groupLength;
        }
        if (VR* vr = CurrentGroup->Pop()) {
            Shrink(Length, VRGroupPQueue::EncodedSize(*vr));
            return vr;
        }
        delete CurrentGroup;
        CurrentGroup = nullptr;
    }
}

int DICOMObject::Reset() {
    while (VR* vr = Pop())
        delete vr;
    LastGroup = nullptr;
    LastVR = nullptr;
    return 1;
}

VR* DICOMObject::GetVR(uint16_t group, uint16_t element) {
    VRGroupPQueue* found = FindGroup(group);
    if (!found) return nullptr;
    for (uint32_t i = 0; i < found->Count; ++i) {
        VR* vr = *found->Get(i);
        if (vr->Element == element) return vr;
    }
    return nullptr;
}

uint16_t DICOMObject::GetUINT16(uint16_t group, uint16_t element) {
    VR* vr = GetVR(group, element);
    if (!vr || !vr->Length || !vr->Data) return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(vr->Data);
    if (vr->Length == 1) return bytes[0];
    return LittleEndian16(bytes);
}

void DICOMObject::DeleteSequence(Array<DICOMObject*>* sequence) {
    // One level at a time: the items of a level lose their nested sequences to the next level
    // before they are deleted, so no destructor ever meets a nested item.
    // Reserved at once: a vector growing by steps to tens of thousands of items makes the
    // allocator gather its freed small blocks at every step.
    std::vector<DICOMObject*> level;
    level.reserve(sequence->Count);
    TakeItems(*sequence, level);
    delete sequence;
    std::vector<DICOMObject*> next;
    while (!level.empty()) {
        for (DICOMObject* item : level) {
            item->TakeNestedItems(next);
            delete item;
        }
        level.swap(next);
        next.clear();
    }
}

VRGroupPQueue* DICOMObject::FindGroup(uint16_t group) {
    for (uint32_t i = 0; i < Groups.Count; ++i) {
        VRGroupPQueue* candidate = *Groups.Get(i);
        if (candidate->Group == group) return candidate;
    }
    return nullptr;
}

VRGroupPQueue* DICOMObject::GroupFor(uint16_t group) {
    if (LastGroup && LastGroup->Group == group) return LastGroup;
    if (VRGroupPQueue* found = FindGroup(group)) return LastGroup = found;
    VRGroupPQueue* created = new (std::nothrow) VRGroupPQueue(group);
    if (!created) return nullptr;
    if (!Groups.Add(created)) {
        delete created;
        return nullptr;
    }
    Grow(Length, GroupLengthSize);
    return LastGroup = created;
}

int DICOMObject::BeginReadOut() {
    CurrentGroup = nullptr;
    while (Groups.Count) {
        uint32_t before = Count;
        PQueueOfPtr<VRGroupPQueue*>::Push(*Groups.Get(0));
        if (Count == before) break; // no room in the heap: the rest stay for the next read-out
        Groups.RemoveAt(0);
    }
    Popping = Count ? 1 : 0;
    return Popping;
}

VR* DICOMObject::NextGroup() {
    CurrentGroup = PQueueOfPtr<VRGroupPQueue*>::Pop();
    Shrink(Length, GroupLengthSize);
    return NewGroupLength(*CurrentGroup);
}

void DICOMObject::TakeNestedItems(std::vector<DICOMObject*>& items) {
    for (uint32_t i = 0; i < Groups.Count; ++i)
        TakeGroupItems(**Groups.Get(i), items);
    for (uint32_t i = 0; i < Count; ++i)
        TakeGroupItems(**Get(i), items);
    if (CurrentGroup) TakeGroupItems(*CurrentGroup, items);
}

void DICOMObject::DeleteAll() {
    DeleteGroups(Groups);
    DeleteGroups(*this);
    if (CurrentGroup) DeleteElements(CurrentGroup);
    CurrentGroup = nullptr;
}
