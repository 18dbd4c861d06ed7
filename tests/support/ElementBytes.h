// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Bytes.h"

// Data elements as bytes, for generated inputs and expected outputs (fixed fixtures are written
// in Hex): implicit VR little endian, and explicit VR in either byte order (big: big endian).

inline Bytes ImplicitHeader(uint16_t group, uint16_t element, uint32_t length) {
    return Le16(group) + Le16(element) + Le32(length);
}
inline Bytes ExplicitHeader(uint16_t group, uint16_t element, const char* vr, uint32_t length,
                            bool big = false) {
    const int32_t order = big ? BigEndian : LittleEndian;
    Bytes head =
        Ordered16(group, order) + Ordered16(element, order) + Bytes{uint8_t(vr[0]), uint8_t(vr[1])};
    static const std::vector<std::string> longForm = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                                      "SV", "UC", "UN", "UR", "UT", "UV"};
    if (std::find(longForm.begin(), longForm.end(), vr) != longForm.end())
        return head + Bytes{0, 0} + Ordered32(length, order);
    return head + Ordered16(uint16_t(length), order);
}
inline Bytes ItemHeader(uint16_t element, uint32_t length, bool big = false) {
    const int32_t order = big ? BigEndian : LittleEndian;
    return Ordered16(0xFFFE, order) + Ordered16(element, order) + Ordered32(length, order);
}

// One implicit VR little endian element, an odd value made even with a zero byte.
inline Bytes ImplicitElement(uint16_t group, uint16_t element, Bytes value) {
    if (value.size() & 1) value.push_back(0);
    return ImplicitHeader(group, element, uint32_t(value.size())) + value;
}

// An explicit VR element: header and value (padded with a zero byte to even length).
inline Bytes ExplicitElement(uint16_t group, uint16_t element, const char* vr, Bytes value,
                             bool big = false) {
    if (value.size() & 1) value.push_back(0);
    return ExplicitHeader(group, element, vr, uint32_t(value.size()), big) + value;
}
