#include "dicom/coding/SwapValueByteOrder.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr uint16_t Code(char first, char second) {
    return uint16_t(uint8_t(first) << 8 | uint8_t(second));
}

uint32_t UnitSize(uint16_t typeCode) {
    switch (typeCode) {
    // A tag is two 16-bit numbers.
    case Code('A', 'T'):
    case Code('O', 'W'):
    case Code('S', 'S'):
    case Code('U', 'S'):
        return 2;
    case Code('F', 'L'):
    case Code('O', 'F'):
    case Code('O', 'L'):
    case Code('S', 'L'):
    case Code('U', 'L'):
        return 4;
    case Code('F', 'D'):
    case Code('O', 'D'):
    case Code('O', 'V'):
    case Code('S', 'V'):
    case Code('U', 'V'):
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
