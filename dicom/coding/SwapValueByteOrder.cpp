// SPDX-License-Identifier: MIT
#include "dicom/coding/SwapValueByteOrder.h"

#include <algorithm>
#include <cstdint>

#include "dicom/object/TypeCodes.h"

namespace {

// Converts a value between byte orders in place: UnitSize turns the type code into a unit width,
// with 0 for types that have no byte order, and SwapValueByteOrder reverses unit by unit.
uint32_t UnitSize(uint16_t typeCode) {
    switch (typeCode) {
    // A tag is two 16-bit numbers.
    case TypeCode::AT:
    case TypeCode::OW:
    case TypeCode::SS:
    case TypeCode::US:
        return 2;
    case TypeCode::FL:
    case TypeCode::OF:
    case TypeCode::OL:
    case TypeCode::SL:
    case TypeCode::UL:
        return 4;
    case TypeCode::FD:
    case TypeCode::OD:
    case TypeCode::OV:
    case TypeCode::SV:
    case TypeCode::UV:
        return 8;
    default:
        return 0;
    }
}

} // namespace

void SwapValueByteOrder(VR* vr) {
    if (!vr || !vr->Data) return;
    const uint32_t unit = UnitSize(vr->TypeCode);
    if (unit == 0) return;
    uint8_t* bytes = static_cast<uint8_t*>(vr->Data);
    // The division drops a partial unit: 7 bytes of US give 3 swaps. A second call would undo the
    // first.
    for (uint32_t left = vr->Length / unit; left > 0; --left, bytes += unit)
        std::reverse(bytes, bytes + unit);
}
