// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dicom/object/DICOMObject.h"
#include "dicom/object/VR.h"

// A sequence item that counts its deletions.
struct CountedItem : DICOMDataObject {
    static int Deleted;
    ~CountedItem() override { ++Deleted; }
};

// A VR owning a copy of the given value bytes (the length kept as given, odd or even).
inline VR* ValueVR(uint16_t group, uint16_t element, const std::vector<uint8_t>& bytes) {
    void* data = bytes.empty() ? nullptr : std::malloc(bytes.size());
    if (data) std::memcpy(data, bytes.data(), bytes.size());
    return new VR(group, element, uint32_t(bytes.size()), data, 1);
}

// A VR of the given length with zeroed value bytes, owned by the VR; the undefined length
// 0xFFFFFFFF gets no value bytes.
inline VR* ZeroVR(uint16_t group, uint16_t element, uint32_t length) {
    if (length == 0xFFFFFFFF) return new VR(group, element, length, nullptr, 1);
    return ValueVR(group, element, std::vector<uint8_t>(length, 0));
}

inline uint32_t ValueAsUINT32(const VR& vr) {
    const uint8_t* b = static_cast<const uint8_t*>(vr.Data);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
