// SPDX-License-Identifier: MIT
#include "dicom/net/UniqueIDCounter.h"

std::atomic<int32_t> UniqueIDCounter{1};

namespace {

// value + 1 with the wrap of a 32-bit counter.
int32_t Successor(int32_t value) {
    return int32_t(uint32_t(value) + 1u);
}

} // namespace

int32_t NextOddUniqueID() {
    int32_t value = UniqueIDCounter.load();
    int32_t odd = value | 1;
    while (!UniqueIDCounter.compare_exchange_weak(value, Successor(odd)))
        odd = value | 1;
    return odd;
}

int32_t NextUniqueID() {
    return UniqueIDCounter.fetch_add(1);
}
