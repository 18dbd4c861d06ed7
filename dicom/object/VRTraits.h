// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// What the library and the tool ask of a value representation: one row for each of the 34 of
// PS3.5 Table 6.2-1, kept in dicom/object/VRTraits.cpp.
struct VRTraits {
    // The two letters, the first in the high byte (see TypeCodes.h).
    uint16_t Code;
    // The explicit VR header with two reserved bytes and a 32-bit length (PS3.5 §7.1.2).
    bool LongForm;
    // An element under this code may have an undefined length and hold items: OB, OW, UN, UT
    // and SQ. The other long-form codes always have a defined length.
    bool MayHoldItems;
    // The size of the numbers in the value whose bytes a change of byte order reverses; 0 when
    // the value is bytes or text. A tag (AT) is two 16-bit numbers.
    uint8_t SwapUnit;
    // The display shows the value as text.
    bool Text;
};

// The row of the type code; null for a code that is none of the standard's.
const VRTraits* FindVRTraits(uint16_t typeCode);

// Whether the type code is one of the standard's.
inline bool IsKnownVR(uint16_t typeCode) {
    return FindVRTraits(typeCode) != nullptr;
}

// The row's fields; false (0) for an unknown code.
bool IsLongForm(uint16_t typeCode);
bool MayHoldItems(uint16_t typeCode);
uint32_t SwapUnit(uint16_t typeCode);
bool IsTextVR(uint16_t typeCode);
