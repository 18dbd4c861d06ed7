// SPDX-License-Identifier: MIT
#include "dicom/net/AReleaseRQ.h"

#include "dicom/net/PDUReader.h"
#include "dicom/net/PDUWriter.h"

// Sends and reads the release request through the short PDU helpers, converting the reserved
// number to and from four big-endian bytes: 1 becomes 00 00 00 01.
int32_t AReleaseRQ::Write(Buffer& link) {
    ReleaseRQLength = 4;
    uint8_t body[4];
    PutBigEndian32(body, ReleaseRQReserved2);
    PDUWriter::ShortPDU(link, ReleaseRQType, ReleaseRQReserved1, body);
    return 1;
}

int32_t AReleaseRQ::Read(Buffer& link) {
    // Stores the type without checking it; when no byte comes, the other fields keep their values.
    if (!link.Read(&ReleaseRQType, 1)) return 0;
    return ReadBody(link);
}

int32_t AReleaseRQ::ReadBody(Buffer& link) {
    uint8_t body[4];
    const bool read = PDUReader::ShortPDU(link, ReleaseRQReserved1, ReleaseRQLength, body);
    // Meaningful only with a result of 1, since it is assigned in either case.
    ReleaseRQReserved2 = BigEndian32(body);
    return read ? 1 : 0;
}
