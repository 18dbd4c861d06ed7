// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/buffer/Buffer.h"
#include "dicom/net/PDUTypes.h"

// The A-RELEASE-RP PDU (type 0x06, PS3.8 §9.3.7), laid out as AReleaseRQ.
class AReleaseRP {
public:
    uint8_t ReleaseRPType = PDUType::ReleaseRP;
    uint8_t ReleaseRPReserved1 = 0;
    // Set to 4 when written.
    uint32_t ReleaseRPLength = 0;
    uint32_t ReleaseRPReserved2 = 0;

    AReleaseRP() = default;
    virtual ~AReleaseRP() = default;

    int32_t Write(Buffer& link);
    // The ten bytes of an answer: type byte into ReleaseRPType (not examined), then ReadBody.
    int32_t Read(Buffer& link);
    int32_t ReadBody(Buffer& link);
};
