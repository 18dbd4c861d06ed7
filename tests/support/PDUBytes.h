// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Bytes.h"
#include "TestUIDs.h"
#include "dicom/net/AssociationItems.h"
#include "dicom/net/PDUTypes.h"
#include "dicom/net/PDataTF.h"

// The upper layer's PDUs as bytes (PS3.8 §9.3), named from the library's PDU and item types.

// An item or sub-item: type, reserved 0, 16-bit length of the body, body.
inline Bytes Item(uint8_t type, const Bytes& body) {
    return Cat({{type, 0}, Be16(uint16_t(body.size())), body});
}

// The same with a declared length that need not match the body.
inline Bytes ItemDeclaring(uint8_t type, uint16_t length, const Bytes& body) {
    return Cat({{type, 0}, Be16(length), body});
}

// A PDU: type, reserved 0, 32-bit length of the body, body.
inline Bytes PDUBytes(uint8_t type, const Bytes& body) {
    return Cat({{type, 0}, Be32(uint32_t(body.size())), body});
}

// An A-ASSOCIATE-RQ or -AC from CALLING-AE to CALLED-AE with the given items.
inline Bytes AssociatePDUBytes(uint8_t type, const Bytes& items) {
    return PDUBytes(type, Cat({Be16(1), Be16(0), Text("CALLED-AE       "), Text("CALLING-AE      "),
                               Bytes(32, 0), items}));
}

// One PDV: item length, context ID, message control header, data.
inline Bytes PDV(uint8_t contextID, uint8_t control, const Bytes& data) {
    return Cat({Be32(uint32_t(data.size() + 2)), {contextID, control}, data});
}

// A P-DATA-TF PDU holding the given PDVs.
inline Bytes PDataBytes(const std::vector<Bytes>& pdvs) {
    Bytes body;
    for (const Bytes& pdv : pdvs)
        body.insert(body.end(), pdv.begin(), pdv.end());
    return PDUBytes(PDUType::PDataTF, body);
}

// One whole message of a command or a data set in one P-DATA-TF PDU: one PDV with the
// last-fragment bit.
inline Bytes MessagePDU(uint8_t contextID, bool command, const Bytes& data) {
    const uint8_t control = uint8_t((command ? PDataTF::CommandBit : 0) | PDataTF::LastFragmentBit);
    return PDataBytes({PDV(contextID, control, data)});
}

// One whole command in one P-DATA-TF PDU.
inline Bytes CommandMessagePDU(uint8_t contextID, const Bytes& command) {
    return MessagePDU(contextID, true, command);
}

// A-ASSOCIATE-RJ, A-RELEASE-RQ/RP and A-ABORT: type, reserved, length 4, four bytes of body.
inline Bytes ShortPDUBytes(uint8_t type, uint8_t second, uint8_t third, uint8_t fourth) {
    return PDUBytes(type, {0, second, third, fourth});
}

// The short PDUs the library sends.
inline const Bytes AbortPDU = ShortPDUBytes(PDUType::Abort, 0, /*source*/ 3, /*reason*/ 1);
inline const Bytes ReleaseRQPDU = ShortPDUBytes(PDUType::ReleaseRQ, 0, 0, 0);
inline const Bytes ReleaseRPPDU = ShortPDUBytes(PDUType::ReleaseRP, 0, 0, 0);
inline Bytes RejectPDU(uint8_t result, uint8_t source, uint8_t reason) {
    return ShortPDUBytes(PDUType::AssociateRJ, result, source, reason);
}

// A proposed context: ID, three reserved bytes, abstract syntax, transfer syntaxes.
inline Bytes ProposedContextItem(uint8_t id, const char* abstractSyntax,
                                 const std::vector<const char*>& transferSyntaxes) {
    Bytes body = Cat({{id, 0, 0, 0}, Item(AbstractSyntaxType, Text(abstractSyntax))});
    for (const char* syntax : transferSyntaxes)
        body = Cat({body, Item(TransferSyntaxType, Text(syntax))});
    return Item(PresentationContextType, body);
}

// An answer to a proposed context: ID, reserved, result, reserved, one transfer syntax.
inline Bytes AnswerItem(uint8_t id, uint8_t result, const char* transferSyntax) {
    return Item(PresentationContextAcceptType,
                Cat({{id, 0, result, 0}, Item(TransferSyntaxType, Text(transferSyntax))}));
}

// User information as the library sends it: maximum length 16384, class UID, version name.
inline Bytes OwnUserInformationItem() {
    return Item(UserInformationType,
                Cat({Item(MaxLengthType, Be32(16384)),
                     Item(ImplementationClassType, Text(TestUID::ImplementationClass)),
                     Item(ImplementationVersionType, Text(TestUID::ImplementationVersion))}));
}

// An A-ASSOCIATE-RQ from CALLING-AE to CALLED-AE with the given context items.
inline Bytes RequestPDU(const Bytes& contexts) {
    return AssociatePDUBytes(PDUType::AssociateRQ,
                             Cat({Item(ApplicationContextType, Text(TestUID::ApplicationContext)),
                                  contexts, OwnUserInformationItem()}));
}

// An A-ASSOCIATE-AC for that request with the given answers.
inline Bytes AcceptPDU(const Bytes& answers) {
    return AssociatePDUBytes(PDUType::AssociateAC,
                             Cat({Item(ApplicationContextType, Text(TestUID::ApplicationContext)),
                                  answers, OwnUserInformationItem()}));
}
