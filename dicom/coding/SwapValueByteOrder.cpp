#include "dicom/coding/SwapValueByteOrder.h"

#include <algorithm>
#include <cstdint>

namespace {

uint32_t UnitSize(uint16_t typeCode) {
    switch (typeCode) {
    // A tag is two 16-bit numbers.
    case TypeCodeOf('A', 'T'):
    case TypeCodeOf('O', 'W'):
    case TypeCodeOf('S', 'S'):
    case TypeCodeOf('U', 'S'):
        return 2;
    case TypeCodeOf('F', 'L'):
    case TypeCodeOf('O', 'F'):
    case TypeCodeOf('O', 'L'):
    case TypeCodeOf('S', 'L'):
    case TypeCodeOf('U', 'L'):
        return 4;
    case TypeCodeOf('F', 'D'):
    case TypeCodeOf('O', 'D'):
    case TypeCodeOf('O', 'V'):
    case TypeCodeOf('S', 'V'):
    case TypeCodeOf('U', 'V'):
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
    for (uint32_t left = vr->Length / unit; left > 0; --left, bytes += unit)
        std::reverse(bytes, bytes + unit);
}
