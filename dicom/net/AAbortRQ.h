// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/buffer/Buffer.h"
#include "dicom/net/PDUTypes.h"

// The A-ABORT PDU (type 0x07, PS3.8 §9.3.8), always sent with its constructed values: source 3,
// reason 1.
class AAbortRQ {
public:
    uint8_t AbortType = PDUType::Abort;
    uint8_t AbortReserved1 = 0;
    // Set to 4 when written.
    uint32_t AbortLength = 0;
    uint8_t AbortReserved2 = 0;
    uint8_t AbortReserved3 = 0;
    uint8_t Source = 3;
    uint8_t Reason = 1;

    AAbortRQ() = default;
    virtual ~AAbortRQ() = default;

    static constexpr uint32_t Size = 10;

    // The 10 bytes, flushed; 1.
    int32_t Write(Buffer& link);
    // The same 10 bytes into out.
    void Encode(uint8_t (&out)[Size]) const;
};
