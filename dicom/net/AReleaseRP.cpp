// SPDX-License-Identifier: MIT
#include "dicom/net/AReleaseRP.h"

#include "dicom/net/PDUReader.h"
#include "dicom/net/PDUWriter.h"

// Sends and reads the release answer as a short PDU whose four body bytes are one big-endian
// number. Read serves a link that still holds the type byte, ReadBody one where it has been taken.
int32_t AReleaseRP::Write(Buffer& link) {
    ReleaseRPLength = 4;
    uint8_t body[4];
    PutBigEndian32(body, ReleaseRPReserved2);
    PDUWriter::ShortPDU(link, ReleaseRPType, ReleaseRPReserved1, body);
    return 1;
}

int32_t AReleaseRP::Read(Buffer& link) {
    if (!link.Read(&ReleaseRPType, 1)) return 0;
    return ReadBody(link);
}

int32_t AReleaseRP::ReadBody(Buffer& link) {
    uint8_t body[4];
    const bool read = PDUReader::ShortPDU(link, ReleaseRPReserved1, ReleaseRPLength, body);
    // Assigned after a failed read too, so it counts only when the result is 1.
    ReleaseRPReserved2 = BigEndian32(body);
    return read ? 1 : 0;
}
