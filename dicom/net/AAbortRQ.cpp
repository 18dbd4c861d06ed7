// SPDX-License-Identifier: MIT
#include "dicom/net/AAbortRQ.h"

#include "dicom/net/PDUWriter.h"

// Produces the ten-byte abort PDU in two ways: Write sends it over a link, while Encode fills a
// caller's array and leaves the object unchanged.
int32_t AAbortRQ::Write(Buffer& link) {
    AbortLength = 4;
    const uint8_t body[4] = {AbortReserved2, AbortReserved3, Source, Reason};
    PDUWriter::ShortPDU(link, AbortType, AbortReserved1, body);
    return 1;
}

void AAbortRQ::Encode(uint8_t (&out)[Size]) const {
    // The length 4 is spelled out in big-endian order, so Encode does not depend on Write having
    // set AbortLength.
    const uint8_t bytes[Size] = {AbortType,      AbortReserved1, 0,      0,     0, 4,
                                 AbortReserved2, AbortReserved3, Source, Reason};
    for (uint32_t i = 0; i < Size; ++i)
        out[i] = bytes[i];
}
