// SPDX-License-Identifier: MIT
#include "dicom/net/AAssociateRJ.h"

#include "dicom/net/PDUReader.h"
#include "dicom/net/PDUWriter.h"

// Sends and reads a rejection as a short PDU with four body bytes. Writing forces the length field
// to 4, while ReadBody takes it from the link.
int32_t AAssociateRJ::Write(Buffer& link) {
    RJLength = 4;
    const uint8_t body[4] = {RJReserved2, Result, Source, Reason};
    PDUWriter::ShortPDU(link, RJType, RJReserved1, body);
    return 1;
}

int32_t AAssociateRJ::ReadBody(Buffer& link) {
    uint8_t body[4];
    const bool read = PDUReader::ShortPDU(link, RJReserved1, RJLength, body);
    // The fields are assigned whatever the outcome, so use them only after a result of 1.
    RJReserved2 = body[0];
    Result = body[1];
    Source = body[2];
    Reason = body[3];
    return read ? 1 : 0;
}
