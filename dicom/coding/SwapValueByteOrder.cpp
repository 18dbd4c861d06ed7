// SPDX-License-Identifier: MIT
#include "dicom/coding/SwapValueByteOrder.h"

#include <algorithm>
#include <cstdint>

#include "dicom/object/VRTraits.h"

void SwapValueByteOrder(VR* vr) {
    if (!vr || !vr->Data) return;
    const uint32_t unit = SwapUnit(vr->TypeCode);
    if (unit == 0) return;
    uint8_t* bytes = static_cast<uint8_t*>(vr->Data);
    for (uint32_t left = vr->Length / unit; left > 0; --left, bytes += unit)
        std::reverse(bytes, bytes + unit);
}
