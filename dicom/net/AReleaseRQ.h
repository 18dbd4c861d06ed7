// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/buffer/Buffer.h"
#include "dicom/net/PDUTypes.h"

// The A-RELEASE-RQ PDU (type 0x05, PS3.8 §9.3.6).
class AReleaseRQ {
public:
    uint8_t ReleaseRQType = PDUType::ReleaseRQ;
    uint8_t ReleaseRQReserved1 = 0;
    // Set to 4 when written.
    uint32_t ReleaseRQLength = 0;
    uint32_t ReleaseRQReserved2 = 0;

    AReleaseRQ() = default;
    virtual ~AReleaseRQ() = default;

    // The 10 bytes, flushed; 1.
    int32_t Write(Buffer& link);
    // The type byte into ReleaseRQType, then ReadBody.
    int32_t Read(Buffer& link);
    // Behind the type byte: reserved byte, PDU length, 32-bit reserved value. 0 only when the
    // data ended first.
    int32_t ReadBody(Buffer& link);
};
