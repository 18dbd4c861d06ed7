// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/buffer/Buffer.h"
#include "dicom/net/PDUTypes.h"

// The A-ASSOCIATE-RJ PDU (type 0x03, PS3.8 §9.3.4).
class AAssociateRJ {
public:
    uint8_t RJType = PDUType::AssociateRJ;
    uint8_t RJReserved1 = 0;
    // Set to 4 when written.
    uint32_t RJLength = 0;
    uint8_t RJReserved2 = 0;
    uint8_t Result = 1;
    uint8_t Source = 3;
    uint8_t Reason = 1;

    AAssociateRJ() = default;
    virtual ~AAssociateRJ() = default;

    // The 10 bytes, flushed; 1.
    int32_t Write(Buffer& link);
    // Behind the type byte: reserved byte, PDU length (not used: the body is always taken as
    // four bytes), the four body bytes. 0 only when the data ended first.
    int32_t ReadBody(Buffer& link);
};
