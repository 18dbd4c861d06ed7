// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/buffer/Buffer.h"

// Queues PDU fields into a Buffer, integers big-endian whatever the buffer's own output order.
class PDUWriter {
public:
    explicit PDUWriter(Buffer& link) : Link(link) {}

    PDUWriter& Byte(uint8_t value);
    PDUWriter& Write16(uint16_t value);
    PDUWriter& Write32(uint32_t value);
    PDUWriter& Bytes(const void* source, uint32_t n);

    // One of the 10-byte PDUs: type, reserved byte, length 4 and a 4-byte body; flushed.
    static void ShortPDU(Buffer& link, uint8_t type, uint8_t reserved, const uint8_t body[4]);

private:
    Buffer& Link;
};
