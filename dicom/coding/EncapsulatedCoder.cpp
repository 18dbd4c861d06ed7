// SPDX-License-Identifier: MIT
// Encapsulated pixel data: (7FE0,0010) of undefined length holds one item per fragment (the
// first is the basic offset table), ended by a sequence delimiter. Fragments stay opaque.

#include <memory>

#include "dicom/coding/DataEndReports.h"
#include "dicom/coding/ElementHeaders.h"
#include "dicom/coding/ItemsAndSequences.h"
#include "dicom/coding/ValueReads.h"
#include "dicom/coding/ValueWrites.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/ReportError.h"

using namespace coding;

namespace {

enum class FragmentStep { Next, End, Fail, RanOut };

// One fragment into an item object of its own, attached to the pixel data element; an odd
// fragment gets a 0x00 so that it keeps an even length.
FragmentStep ParseFragment(Buffer& buffer, DICOMObject* object, uint32_t length) {
    if (length & 1) {
        ReportError(3, "Odd VR length: %08x; attempted to fix\n", length);
        ReportError(3, "In image data: %08x\n", TagValue(DataSetTag::Item));
    }
    if (const uint64_t missing = MissingBytes(buffer, length)) {
        ReportDataEnd(TagValue(DataSetTag::Item), missing);
        return FragmentStep::RanOut;
    }
    std::unique_ptr<DICOMObject> item = NewItem();
    std::unique_ptr<VR> vr =
        item ? NewVR(DataSetTag::Item.Group, DataSetTag::Item.Element) : nullptr;
    if (!vr || !vr->Reallocate(length)) return FragmentStep::Fail;
    if (length > 0 && !buffer.Read(vr->Data, length)) return FragmentStep::RanOut;
    if (length & 1) static_cast<unsigned char*>(vr->Data)[length] = 0;
    if (!PushVR(item.get(), std::move(vr)) || !AttachItem(object, std::move(item)))
        return FragmentStep::Fail;
    return FragmentStep::Next;
}

// A header cut offset bytes into it is named as an item's: every header here begins with FFFE.
FragmentStep HeaderCut(Buffer& buffer, uint32_t offset) {
    CutInHeader(buffer, TagValue(DataSetTag::Item), offset, 8);
    return FragmentStep::RanOut;
}

FragmentStep ParseEncapsulatedElement(Buffer& buffer, DICOMObject* object) {
    uint16_t group, element;
    uint32_t length;
    if (!ReadU16(buffer, group)) return HeaderCut(buffer, 0);
    if (!ReadU16(buffer, element)) return HeaderCut(buffer, 2);
    if (!ReadU32(buffer, length)) return HeaderCut(buffer, 4);
    if (IsTag(group, element, DataSetTag::SequenceDelimiter)) return FragmentStep::End;
    if (IsTag(group, element, DataSetTag::Item)) return ParseFragment(buffer, object, length);
    // Anything else is skipped.
    const uint64_t size = uint64_t(length) + (length & 1);
    if (const uint64_t missing = MissingBytes(buffer, size)) {
        ReportDataEnd(TagValue(group, element), missing);
        return FragmentStep::RanOut;
    }
    if (size > 0 && !buffer.Skip(uint32_t(size))) return FragmentStep::RanOut;
    return FragmentStep::Next;
}

} // namespace

int32_t PDU_Service::Encapsulated_Parse(Buffer& buffer, DICOMObject* object) {
    if (!object) return 0;
    while (buffer.Available() != 0) {
        FragmentStep step = ParseEncapsulatedElement(buffer, object);
        if (step == FragmentStep::End) return 1;
        if (step == FragmentStep::Fail) return 0;
        if (step == FragmentStep::RanOut) break;
    }
    ReportError(2, "Mis-encoded pixel data during load of DCM file\n", 0);
    return 0;
}

int32_t PDU_Service::Encapsulated_Encode(Array<DICOMObject*>* sequence, Buffer& buffer) {
    // An item emptied by its fragment's write is deleted at once: its memory is free for the
    // bytes written after it. Items that keep elements stay, in order.
    uint32_t kept = 0;
    for (uint32_t i = 0; sequence && i < sequence->Count; ++i) {
        DICOMObject* item = *sequence->Get(i);
        while (VR* popped = item->Pop()) {
            std::unique_ptr<VR> vr(popped);
            if (!IsTag(vr->Group, vr->Element, DataSetTag::Item)) continue;
            WriteItemHeader(buffer, DataSetTag::Item, vr->Length);
            WriteValueBytes(buffer, *vr);
            break;
        }
        if (item->Empty())
            delete item;
        else
            *sequence->Get(kept++) = item;
    }
    if (sequence) sequence->Count = kept;
    WriteItemHeader(buffer, DataSetTag::SequenceDelimiter, 0);
    return 1;
}
