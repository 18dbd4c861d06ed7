#include "dicom/net/AAssociateRJ.h"

#include "dicom/net/PDUReader.h"
#include "dicom/net/PDUWriter.h"

int32_t AAssociateRJ::Write(Buffer& link) {
    RJLength = 4;
    const uint8_t body[4] = {RJReserved2, Result, Source, Reason};
    PDUWriter::ShortPDU(link, RJType, RJReserved1, body);
    return 1;
}

int32_t AAssociateRJ::ReadBody(Buffer& link) {
    PDUReader pdu(link, 9);
    RJReserved1 = pdu.Byte();
    RJLength = pdu.Read32();
    RJReserved2 = pdu.Byte();
    Result = pdu.Byte();
    Source = pdu.Byte();
    Reason = pdu.Byte();
    return pdu.Failed ? 0 : 1;
}
