// SPDX-License-Identifier: MIT
#pragma once

// A key and value pair; two of them compare by key alone.
template <class K, class V> struct FixedArrayElement {
    K Key;
    V Value;

    bool operator<(const FixedArrayElement& other) const { return Key < other.Key; }
};
