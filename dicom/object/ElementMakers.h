// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/object/DICOMObject.h"
#include "dicom/object/VR.h"

// Data elements of any group made from a value the caller keeps: every element holds a copy of
// its own. The pushers return false when memory ran out or the object refused the element; the
// object is then as it was.

// A new element of length bytes copied from data, that length as it is (an odd length stays
// odd), a zero byte kept behind the value. Null when memory ran out (reported) or when length
// bytes are asked of no data.
VR* NewCopiedVR(uint16_t group, uint16_t element, const void* data, uint32_t length);
// A new element of length bytes copied from data, an odd length made even with the pad byte.
// Null when memory ran out (reported) or when length bytes are asked of no data.
VR* NewPaddedVR(uint16_t group, uint16_t element, const void* data, uint32_t length, uint8_t pad);

// length bytes of data as they are: an odd length stays odd.
bool PushValue(DICOMObject& object, uint16_t group, uint16_t element, const void* data,
               uint32_t length);
// length bytes of data, an odd length made even with the pad byte.
bool PushPadded(DICOMObject& object, uint16_t group, uint16_t element, const void* data,
                uint32_t length, uint8_t pad);
// A 16-bit number, little endian.
bool PushUINT16(DICOMObject& object, uint16_t group, uint16_t element, uint16_t value);
