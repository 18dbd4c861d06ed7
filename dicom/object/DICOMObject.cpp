// SPDX-License-Identifier: MIT
#include "dicom/object/DICOMObject.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dicom/object/ByteOrder.h"
#include "dicom/object/LargeBlock.h"
#include "dicom/object/PQueue.h"
#include "dicom/object/ReportError.h"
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
// Up to this many elements, whether a group is present is found by looking at them all.
const uint32_t ScanLimit = 64;
// Where a block's read-out stands: between groups, or in a group delivered from a heap or in
// push order.
const uint8_t Between = 0;
const uint8_t FromHeap = 1;
const uint8_t InOrder = 2;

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

// Whether the count elements from first on have strictly ascending element numbers.
bool Ascending(VR* const* first, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i)
        if (first[i]->Element <= first[i - 1]->Element) return false;
    return true;
}

auto At(VR** base) {
    return [base](uint32_t i) -> VR*& { return base[i]; };
}

using ByTag = PointeeLess<VR*>;

// The groups present in an object whose pushes left group order, ascending.
struct GroupSet {
    uint32_t Count;
    uint32_t Capacity;

    uint16_t* Groups() { return reinterpret_cast<uint16_t*>(this + 1); }

    bool Contains(uint16_t group) { return std::binary_search(Groups(), Groups() + Count, group); }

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
        std::memmove(at + 1, at, (groups + set->Count - at) * sizeof(uint16_t));
        *at = group;
        ++set->Count;
        return set;
    }
};

// Frees a sequence's element value and makes the element a link of the chain of elements whose
// items are still to be deleted.
void Chain(VR* vr, VR*& pending) {
    if (vr->OwnsData) LargeBlock::Release(vr->Data);
    vr->OwnsData = 0;
    vr->Data = pending;
    pending = vr;
}

// Deletes an element, or, when it has items, chains it.
void Dispose(VR* vr, VR*& pending) {
    if (vr->Sequence)
        Chain(vr, pending);
    else
        delete vr;
}

// Of the count elements from slots on, in push order, the one equal in tag to key that a heap of
// its group's elements, filled in push order, holds at the smallest position: what a walk of that
// heap finds first among equal tags. Without memory for the heap, first (the first pushed).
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

} // namespace

// The elements of an object that holds two or more: their pointers in the order of their pushes
// follow this header.
struct DICOMObject::Block {
    uint32_t Capacity;
    // The group of the last push, and whether groups never went down from one push to the next.
    uint16_t LastGroup;
    uint8_t Ordered;
    // Reading out: the current group's length element was given (Between none); its elements
    // are delivered from a heap, or, pushed in ascending element order, in that order.
    uint8_t InGroup;
    // Reading out: the current group's first slot, where its heap lies, and the slot after it.
    uint32_t Begin;
    uint32_t End;
    // Reading out: the current group's elements still in its heap.
    uint32_t Held;
    // The groups present, kept once pushes of a larger object left group order.
    GroupSet* Known;

    VR** Slots() { return reinterpret_cast<VR**>(this + 1); }

    static Block* Resize(Block* block, uint32_t capacity) {
        void* grown = std::realloc(block, sizeof(Block) + size_t(capacity) * sizeof(VR*));
        if (!grown) return nullptr;
        block = static_cast<Block*>(grown);
        block->Capacity = capacity;
        return block;
    }
};

DICOMObject::~DICOMObject() {
    VR* pending = nullptr;
    TakeElements(pending);
    DeletePending(pending);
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
    VR* pending = nullptr;
    TakeElements(pending);
    DeletePending(pending);
    Length = 0;
    return 1;
}

int DICOMObject::Popping() const {
    return int(Store & Reading);
}

bool DICOMObject::Empty() const {
    const Block* block = Elements();
    if (!block) return Count == 0;
    if (!Popping()) return false;
    return (!block->InGroup || block->Held == 0) && block->End == Count;
}

VR* DICOMObject::LastVR() const {
    if (Popping() || Count == 0) return nullptr;
    return Count == 1 ? Single() : Slots()[Count - 1];
}

VR* DICOMObject::GetVR(uint16_t group, uint16_t element) {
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

uint16_t DICOMObject::GetUINT16(uint16_t group, uint16_t element) {
    VR* vr = GetVR(group, element);
    if (!vr || !vr->Length || !vr->Data) return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(vr->Data);
    if (vr->Length == 1) return bytes[0];
    return LittleEndian16(bytes);
}

void DICOMObject::DeleteSequence(Array<DICOMObject*>* sequence) {
    // The elements with items of every level are chained through their own value pointers, so
    // that neither a stack nor a list is needed however deeply the items nest.
    VR* pending = nullptr;
    DeleteItems(sequence, pending);
    DeletePending(pending);
}

DICOMObject::Block* DICOMObject::Elements() const {
    return Count > 1 ? reinterpret_cast<Block*>(Store & ~TagBits) : nullptr;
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
    Block* block = Elements();
    if (!block) {
        VR* first = Single();
        block = Block::Resize(nullptr, 4);
        if (!block) return false;
        block->LastGroup = first->Group;
        block->Ordered = 1;
        block->InGroup = Between;
        block->Begin = block->End = block->Held = 0;
        block->Known = nullptr;
        block->Slots()[0] = first;
    } else if (Count == block->Capacity) {
        // Half as much again, so that a large object holds few unused pointers.
        const uint64_t capacity = uint64_t(Count) + Count / 2;
        if (capacity > UINT32_MAX / sizeof(VR*)) return false;
        block = Block::Resize(block, uint32_t(capacity));
        if (!block) return false;
    }
    Store = reinterpret_cast<uintptr_t>(block);
    block->Slots()[Count++] = vr;
    const uint16_t group = vr->Group;
    if (group < block->LastGroup) block->Ordered = 0;
    if (block->Known && group != block->LastGroup && !block->Known->Contains(group))
        block->Known = GroupSet::Insert(block->Known, group);
    block->LastGroup = group;
    return true;
}

// Whether a push of group would begin a group that the object does not hold yet.
bool DICOMObject::NewGroup(uint16_t group) {
    if (Count == 0) return true;
    if (Count == 1) return Single()->Group != group;
    Block* block = Elements();
    if (group == block->LastGroup) return false;
    if (block->Ordered && group > block->LastGroup) return true;
    if (!block->Known && Count > ScanLimit) block->Known = GroupSet::Of(block->Slots(), Count);
    if (block->Known) return !block->Known->Contains(group);
    VR** slots = block->Slots();
    for (uint32_t i = 0; i < Count; ++i)
        if (slots[i]->Group == group) return false;
    return true;
}

void DICOMObject::BeginReadOut() {
    if (Block* block = Elements()) {
        VR** slots = block->Slots();
        if (!block->Ordered)
            std::stable_sort(slots, slots + Count,
                             [](const VR* a, const VR* b) { return a->Group < b->Group; });
        block->Ordered = 1;
        std::free(block->Known);
        block->Known = nullptr;
        block->InGroup = Between;
        block->Begin = block->End = block->Held = 0;
    }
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
    Block* block = Elements();
    VR** slots = block->Slots();
    for (;;) {
        if (block->InGroup == Between) {
            if (block->End == Count) {
                EndReadOut();
                return nullptr;
            }
            // The next group: its elements, in the order of their pushes, become its heap.
            block->Begin = block->End;
            const uint16_t group = slots[block->Begin]->Group;
            uint32_t end = block->Begin + 1;
            while (end < Count && slots[end]->Group == group)
                ++end;
            block->End = end;
            block->Held = end - block->Begin;
            VR** base = slots + block->Begin;
            block->InGroup = Ascending(base, block->Held) ? InOrder : FromHeap;
            // Distinct ascending keys come out of a heap in the same order: no heap is needed.
            if (block->InGroup == FromHeap)
                for (uint32_t c = 1; c < block->Held; ++c)
                    heap::SiftUp<ByTag>(At(base), c);
            Shrink(Length, GroupLengthSize);
            // Without a group length element (no memory for it) the group's elements follow.
            if (VR* groupLength = GroupLengthOf(base, block->Held)) return groupLength;
        }
        if (block->Held && block->InGroup == InOrder) {
            VR* vr = slots[block->Begin++];
            --block->Held;
            Shrink(Length, EncodedSize(*vr));
            return vr;
        }
        if (block->Held) {
            VR** base = slots + block->Begin;
            VR* vr = base[0];
            const uint32_t held = --block->Held;
            if (held) {
                VR* last = base[held];
                base[heap::SiftDown<ByTag>(At(base), held, last)] = last;
            }
            Shrink(Length, EncodedSize(*vr));
            return vr;
        }
        block->InGroup = Between;
    }
}

// A new group length element for the count elements from first on, all of one group.
VR* DICOMObject::GroupLengthOf(VR* const* first, uint32_t count) {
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

void DICOMObject::EndReadOut() {
    ReleaseStore();
    Length = 0;
}

// Takes every element the object still holds: deleted, or chained when it has items.
void DICOMObject::TakeElements(VR*& pending) {
    if (Count == 1) {
        Dispose(Single(), pending);
    } else if (Block* block = Elements()) {
        VR** slots = block->Slots();
        const bool reading = Popping();
        if (reading && block->InGroup)
            for (uint32_t i = block->Begin; i < block->Begin + block->Held; ++i)
                Dispose(slots[i], pending);
        for (uint32_t i = reading ? block->End : 0; i < Count; ++i)
            Dispose(slots[i], pending);
    }
    ReleaseStore();
}

void DICOMObject::ReleaseStore() {
    if (Block* block = Elements()) {
        std::free(block->Known);
        std::free(block);
    }
    Store = 0;
    Count = 0;
}

void DICOMObject::DeleteItems(Array<DICOMObject*>* items, VR*& pending) {
    for (uint32_t i = 0; i < items->Count; ++i) {
        DICOMObject* item = *items->Get(i);
        item->TakeElements(pending);
        delete item;
    }
    delete items;
}

void DICOMObject::DeletePending(VR* pending) {
    while (pending) {
        VR* vr = pending;
        pending = static_cast<VR*>(vr->Data);
        Array<DICOMObject*>* items = vr->Sequence;
        vr->Data = nullptr;
        vr->Sequence = nullptr;
        delete vr;
        DeleteItems(items, pending);
    }
}

static_assert(sizeof(DICOMObject) <= 3 * sizeof(void*), "an object costs three words");
