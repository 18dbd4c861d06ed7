// SPDX-License-Identifier: MIT
#include "dicom/coding/ValueReads.h"

#include <cstdlib>
#include <new>

#include "dicom/coding/DataEndReports.h"
#include "dicom/coding/ElementHeaders.h"
#include "dicom/coding/FileInputBuffer.h"
#include "dicom/coding/ParseLevel.h"
#include "dicom/coding/SwapValueByteOrder.h"
#include "dicom/object/ByteOrder.h"
#include "dicom/object/LargeBlock.h"
#include "dicom/object/ReportError.h"

namespace coding {

std::unique_ptr<VR> NewVR(uint16_t group, uint16_t element) {
    std::unique_ptr<VR> vr(new (std::nothrow) VR(group, element, 0, nullptr, 1));
    if (!vr) ReportVRShortage(sizeof(VR));
    return vr;
}

bool PushVR(DICOMObject* object, std::unique_ptr<VR> vr) {
    if (!object->Push(vr.get())) {
        // A parse pushes outside read-outs: only memory for the element's place lacks.
        ReportVRShortage(sizeof(VR*));
        return false;
    }
    vr.release();
    return true;
}

namespace {

// Makes block, length bytes from std::malloc's family or a MappedBlock, the value vr owns in
// place of its own (given back with LargeBlock::Release, as VR does).
void GiveValue(VR& vr, void* block, uint32_t length) {
    vr.Reallocate(0);
    vr.Data = block;
    vr.Length = length;
}

// Gives vr a block of size bytes rounded up to even, as VR::Reallocate does (which also reports
// a shortage); a large block comes from LargeBlock. Either is freed with std::free or
// LargeBlock::Release.
bool AllocateValue(VR& vr, uint32_t size) {
    if (size < LargeBlock::HugePageSize || size == UndefinedLength) return vr.Reallocate(size);
    const uint32_t length = size + (size & 1);
    void* block = LargeBlock::Allocate(length);
    if (!block) return vr.Reallocate(size);
    GiveValue(vr, block, length);
    return true;
}

// A value that was gathered into a chunk of its own becomes the element's value as it is.
bool TakeGatheredValue(Buffer& buffer, VR& vr, uint32_t length) {
    void* block = buffer.TakeFrontBlock(length);
    if (!block) return false;
    GiveValue(vr, block, length);
    return true;
}

// The value's bytes in a block of its own, which std::free can free.
bool ReadOwnBlock(Buffer& buffer, VR& vr, uint32_t length) {
    if (!InputHolds(buffer, uint64_t(length) + (length & 1)))
        return ReportDataEnd(TagValue(vr.Group, vr.Element), MissingValueBytes(buffer, length));
    if (length && TakeGatheredValue(buffer, vr, length + (length & 1))) return true;
    if (!AllocateValue(vr, length)) return false;
    return vr.Length == 0 || ReadInput(buffer, vr.Data, vr.Length);
}

// A large value of a file stays in the file's pages, mapped.
bool MapValue(Buffer& buffer, VR& vr, uint32_t length) {
    const uint64_t even = uint64_t(length) + (length & 1);
    if (length < FileInputBuffer::MapSize || even > UINT32_MAX || !InputHolds(buffer, even))
        return false;
    void* block = MapInput(buffer, uint32_t(even));
    if (!block) return false;
    GiveValue(vr, block, uint32_t(even));
    return true;
}

} // namespace

bool ReadValue(Buffer& buffer, VR& vr, uint32_t length) {
    return MapValue(buffer, vr, length) || ReadOwnBlock(buffer, vr, length);
}

std::unique_ptr<MemoryBuffer> ReadNestedBlock(Buffer& buffer, VR& vr, uint32_t length) {
    // The MemoryBuffer frees the block with std::free.
    if (!ReadOwnBlock(buffer, vr, length)) return nullptr;
    std::unique_ptr<MemoryBuffer> block(
        new (std::nothrow) MemoryBuffer(vr.Data, vr.Length, 1, buffer.InputByteOrder));
    if (!block) {
        ReportVRShortage(sizeof(MemoryBuffer));
        return nullptr;
    }
    vr.Data = nullptr;
    vr.Length = 0;
    return block;
}

uint32_t GroupLengthValue(const VR& vr, int32_t byteOrder) {
    if (vr.Length < 4 || !vr.Data) return UndefinedLength;
    return Assemble32(vr.Data, byteOrder);
}

bool ParseValue(Buffer& buffer, DICOMObject* object, std::unique_ptr<VR> vr, uint32_t length,
                ParseLevel& level, const char* lengthMessage, bool swap, int32_t groupLengthOrder) {
    if (length > 0) {
        if (lengthMessage && !level.LengthAcceptable(length, vr->Group, vr->Element, lengthMessage))
            return false;
        if (!ReadValue(buffer, *vr, length)) return false;
        if (swap) SwapValueByteOrder(vr.get());
        if (vr->Element == 0x0000) level.GroupLength = GroupLengthValue(*vr, groupLengthOrder);
    }
    return PushVR(object, std::move(vr));
}

} // namespace coding
