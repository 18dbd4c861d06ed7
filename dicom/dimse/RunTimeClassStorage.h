// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/dimse/StandardStorage.h"
#include "dicom/object/UID.h"

// A storage class whose SOP class is set at run time.
class RunTimeClassStorage : public StandardStorage {
public:
    // Empty (length 0) until SetUID.
    UID ClassUID;

    // Copies ClassUID into uid; 1.
    int32_t GetUID(UID& uid) override;
    // Copies uid into ClassUID; 1.
    int32_t SetUID(const UID& uid);
};
