// SPDX-License-Identifier: MIT
#include "dicom/net/AssociatePDU.h"

#include <cstring>

#include "dicom/net/PDUWriter.h"

namespace {

// Codes the 68-byte fixed part that the association PDUs share and dispatches the items that are
// not presentation contexts. On sending, the lengths must be set before WriteFixedPart queues
// them. On reading, ReadBody has already taken the type byte and the length, and passes a reader
// bounded by that length to ReadFixedPart and then, item by item, to ReadCommonItem.
constexpr uint32_t TitleLength = 16;
constexpr uint32_t ReservedLength = 32;

} // namespace

void AssociatePDU::SetTitle(char* field, const char* title) {
    std::memset(field, ' ', TitleLength);
    field[TitleLength] = '\0';
    // Without a title the field stays all spaces; a 20-character title keeps its first 16.
    if (title) std::memcpy(field, title, strnlen(title, TitleLength));
}

void AssociatePDU::WriteFixedPart(Buffer& link) {
    PDUWriter(link)
        .Byte(Type)
        .Byte(Reserved1)
        .Write32(Length)
        .Write16(ProtocolVersion)
        .Write16(Reserved2)
        .Bytes(CalledAE, TitleLength)
        .Bytes(CallingAE, TitleLength)
        .Bytes(Reserved3, ReservedLength);
    link.Flush();
}

void AssociatePDU::ReadFixedPart(PDUReader& pdu) {
    ProtocolVersion = pdu.Read16();
    Reserved2 = pdu.Read16();
    pdu.Bytes(CalledAE, TitleLength);
    // The wire field has no terminator, so the array needs 17 bytes.
    CalledAE[TitleLength] = '\0';
    pdu.Bytes(CallingAE, TitleLength);
    CallingAE[TitleLength] = '\0';
    pdu.Bytes(Reserved3, ReservedLength);
}

int32_t AssociatePDU::ReadCommonItem(PDUReader& pdu, uint8_t type) {
    if (type == ApplicationContextType) return ApplicationContext.ReadBody(pdu);
    if (type == UserInformationType) return UserInformation.ReadBody(pdu);
    // An unknown type yields 0, on which ReadBody fails the whole PDU.
    return 0;
}
