// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/object/UID.h"

// The response side of C-STORE (PS3.7 §9.3.1). It asks for the SOP class in the same words as the
// request side, so that one storage class answers for both.
class CStoreRSP {
public:
    CStoreRSP() = default;
    virtual ~CStoreRSP() = default;

    // The SOP class UID, into uid; 0 when there is none.
    virtual int32_t GetUID(UID& uid) = 0;
};
