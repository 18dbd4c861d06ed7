// SPDX-License-Identifier: MIT
#include "dicom/object/VR.h"

#include <cstdlib>

#include "dicom/object/DICOMObject.h"
#include "dicom/object/DataSetTags.h"
#include "dicom/object/LargeBlock.h"
#include "dicom/object/ReportError.h"

namespace {

// UndefinedLength (0xFFFFFFFF) is itself odd, and rounding it up would wrap to 0. Otherwise 5
// becomes 6 and 6 stays 6.
uint32_t RoundUpToEven(uint32_t length) {
    return length == UndefinedLength ? length : length + (length & 1);
}

void ReportReallocShortage(uint32_t bytes) {
    ReportError(1, "VR:ReAlloc out of memory allocating %d bytes\n", bytes);
}

} // namespace

VR::VR(uint16_t group, uint16_t element, uint32_t length, int allocate)
    : Group(group), Element(element), Length(RoundUpToEven(length)), Data(nullptr), OwnsData(1),
      Sequence(nullptr), TypeCode(0) {
    if (!allocate || Length == 0 || Length == UndefinedLength) return;
    Data = std::malloc(Length);
    if (!Data) {
        ReportVRShortage(Length);
        return;
    }
    // Tests the length passed in, since the member is already even: for 5, Length is 6 and byte 5
    // is the pad.
    if (length & 1) static_cast<uint8_t*>(Data)[Length - 1] = 0;
}

VR::VR(uint16_t group, uint16_t element, uint32_t length, void* data, int owns)
    : Group(group), Element(element), Length(length), Data(data), OwnsData(owns), Sequence(nullptr),
      TypeCode(0) {}

VR::~VR() {
    Discard();
}

int VR::Reallocate(uint32_t size) {
    // Must come before OwnsData is set: Discard goes by the old flag, and a borrowed block would
    // otherwise be released here.
    Discard();
    OwnsData = 1;
    if (size == UndefinedLength) {
        // No even size of 32 bits is that large.
        ReportReallocShortage(size);
        return 0;
    }
    Length = RoundUpToEven(size);
    // Size 0 succeeds with Data left null.
    if (Length == 0) return 1;
    Data = std::malloc(Length);
    if (!Data) {
        ReportReallocShortage(Length);
        return 0;
    }
    return 1;
}

// Borrowed data is only forgotten, while the sequence is deleted whatever OwnsData says. The
// cleared fields let the destructor run this again after Reallocate.
void VR::Discard() {
    if (OwnsData) LargeBlock::Release(Data);
    Data = nullptr;
    Length = 0;
    if (!Sequence) return;
    DICOMObject::DeleteSequence(Sequence);
    Sequence = nullptr;
}

void ReportVRShortage(uint32_t bytes) {
    ReportError(1, "VR: out of memory allocating %d bytes\n", bytes);
}
