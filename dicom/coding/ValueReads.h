// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>

#include "dicom/buffer/Buffer.h"
#include "dicom/buffer/MemoryBuffer.h"
#include "dicom/object/DICOMObject.h"
#include "dicom/object/VR.h"

// Elements made and filled from a parse input: value reads that allocate only for bytes that are
// there, and the element pushed into its object.
namespace coding {

struct ParseLevel;

// A new VR for the tag: no value, owning, no sequence, no type code. Null, after the report,
// when memory ran out.
std::unique_ptr<VR> NewVR(uint16_t group, uint16_t element);

// Pushes vr; false (and vr deleted) after the report when the object refused it.
bool PushVR(DICOMObject* object, std::unique_ptr<VR> vr);

// Gives vr a value of length bytes rounded up to even, read from the buffer. Nothing is allocated
// when the buffer cannot supply them. False when the bytes (reported by ReportDataEnd) or the
// storage are missing.
bool ReadValue(Buffer& buffer, VR& vr, uint32_t length);

// The value of a defined-length sequence or item as a MemoryBuffer that owns it, reading in the
// buffer's input byte order; vr keeps no value. Null when the bytes or the storage are missing.
std::unique_ptr<MemoryBuffer> ReadNestedBlock(Buffer& buffer, VR& vr, uint32_t length);

// The first four value bytes as a group length in the given byte order; undefined (no limit)
// when the value is shorter.
uint32_t GroupLengthValue(const VR& vr, int32_t byteOrder);

// An element with a plain value: the length report when lengthMessage is given, the value read,
// made little endian when swap is set, a group length taken from it in groupLengthOrder, and
// the element pushed. False on failure.
bool ParseValue(Buffer& buffer, DICOMObject* object, std::unique_ptr<VR> vr, uint32_t length,
                ParseLevel& level, const char* lengthMessage, bool swap, int32_t groupLengthOrder);

} // namespace coding
