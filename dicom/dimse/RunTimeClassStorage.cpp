// SPDX-License-Identifier: MIT
#include "dicom/dimse/RunTimeClassStorage.h"

// Stores one SOP class UID and reports it with 1, even while it is still empty before SetUID.
int32_t RunTimeClassStorage::GetUID(UID& uid) {
    uid = ClassUID;
    return 1;
}

int32_t RunTimeClassStorage::SetUID(const UID& uid) {
    ClassUID = uid;
    return 1;
}
