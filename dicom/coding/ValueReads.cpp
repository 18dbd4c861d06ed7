// SPDX-License-Identifier: MIT
#include "dicom/coding/ValueReads.h"

#include <cstdlib>
#include <new>

#include "dicom/coding/DataEndReports.h"
#include "dicom/coding/ElementHeaders.h"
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
    if (size < LargeBlock::LargeSize || size == UndefinedLength) return vr.Reallocate(size);
    const uint32_t length = size + (size & 1);
    void* block = LargeBlock::Allocate(length);
    if (!block) return vr.Reallocate(size);
    GiveValue(vr, block, length);
    return true;
}

// Gives vr a value of length bytes rounded up to even: a block the input takes whole when take
// gives one, otherwise a block of its own read from the input. False when the bytes (reported)
// or the storage are missing.
template <class Take> bool ReadValueWith(Buffer& buffer, VR& vr, uint32_t length, Take take) {
    const uint64_t even = uint64_t(length) + (length & 1);
    if (!buffer.Holds(even))
        return ReportDataEnd(TagValue(vr.Group, vr.Element), MissingValueBytes(buffer, length));
    if (length && even <= UINT32_MAX) {
        if (void* block = take(uint32_t(even))) {
            GiveValue(vr, block, uint32_t(even));
            return true;
        }
    }
    if (!AllocateValue(vr, length)) return false;
    return vr.Length == 0 || buffer.ReadInto(vr.Data, vr.Length);
}

} // namespace

// A large value of a file stays in the file's pages, mapped; a value that was gathered into a
// chunk of its own becomes the element's value as it is.
bool ReadValue(Buffer& buffer, VR& vr, uint32_t length) {
    return ReadValueWith(buffer, vr, length, [&buffer](uint32_t n) { return buffer.TakeBlock(n); });
}

std::unique_ptr<MemoryBuffer> ReadNestedBlock(Buffer& buffer, VR& vr, uint32_t length) {
    // The MemoryBuffer frees the block with std::free: never a mapped one.
    if (!ReadValueWith(buffer, vr, length,
                       [&buffer](uint32_t n) { return buffer.TakeFrontBlock(n); }))
        return nullptr;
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
