// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/object/Array.h"

class DICOMObject;

// One data element: its tag, its value bytes and, for a sequence, its items.
// Numbers inside the value bytes are held least significant byte first.
class VR {
public:
    uint16_t Group;
    uint16_t Element;
    uint32_t Length;
    // Allocated with std::malloc's family, or a MappedBlock; given to LargeBlock::Release when
    // OwnsData is set.
    void* Data;
    int OwnsData;
    // The items of a sequence, in order. The VR owns the list and every item in it.
    Array<DICOMObject*>* Sequence;
    // The two letters of the value representation, first letter in the high byte; 0 when unknown.
    uint16_t TypeCode;

    // An odd length is rounded up to even (UndefinedLength is kept as it is and
    // never allocated). When allocate is non-zero a block of the rounded length is allocated, its
    // pad byte set to 0. The VR owns its data.
    VR(uint16_t group, uint16_t element, uint32_t length, int allocate);
    // Takes length and data as they are; the data is owned when owns is non-zero.
    VR(uint16_t group, uint16_t element, uint32_t length, void* data, int owns);
    ~VR();

    VR(const VR&) = delete;
    VR& operator=(const VR&) = delete;

    // Discards the value and the sequence, then allocates size bytes rounded up to even (contents
    // undefined). Returns 1 when the block was obtained (always for size 0), 0 otherwise.
    int Reallocate(uint32_t size);

    // The heap key: group first, then element.
    uint32_t HeapKey() const { return (uint32_t(Group) << 16) | Element; }

private:
    void Discard();
};

// Memory for an element, an item or their places that could not be had: the out-of-memory
// report (level 1) for bytes.
void ReportVRShortage(uint32_t bytes);
