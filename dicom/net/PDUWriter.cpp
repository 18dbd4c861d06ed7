// SPDX-License-Identifier: MIT
#include "dicom/net/PDUWriter.h"

// Turns PDU fields into big-endian bytes and queues them in the link. Every field ends in Bytes,
// which returns the writer, so chained calls must stand in wire order.
PDUWriter& PDUWriter::Byte(uint8_t value) {
    return Bytes(&value, 1);
}

PDUWriter& PDUWriter::Write16(uint16_t value) {
    uint8_t b[2];
    PutBigEndian16(b, value);
    return Bytes(b, 2);
}

PDUWriter& PDUWriter::Write32(uint32_t value) {
    uint8_t b[4];
    PutBigEndian32(b, value);
    return Bytes(b, 4);
}

PDUWriter& PDUWriter::Bytes(const void* source, uint32_t n) {
    // An empty value queues nothing.
    if (n > 0) Link.Write(source, n);
    return *this;
}

void PDUWriter::ShortPDU(Buffer& link, uint8_t type, uint8_t reserved, const uint8_t body[4]) {
    PDUWriter(link).Byte(type).Byte(reserved).Write32(4).Bytes(body, 4);
    link.Flush();
}
