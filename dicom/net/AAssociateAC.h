// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/buffer/Buffer.h"
#include "dicom/net/AssociationItems.h"
#include "dicom/net/PDUTypes.h"
#include "dicom/object/Array.h"

// The A-ASSOCIATE-AC PDU (type 0x02, PS3.8 §9.3.3): the fields of AAssociateRQ with the prefix AC,
// and answers in place of proposed contexts.
class AAssociateAC {
public:
    uint8_t ACType = PDUType::AssociateAC;
    uint8_t ACReserved1 = 0;
    uint32_t ACLength = 0;
    uint16_t ACProtocolVersion = 1;
    uint16_t ACReserved2 = 0;
    char ACCalledAE[17];
    char ACCallingAE[17];
    uint8_t ACReserved3[32] = {};
    ApplicationContextItem ACApplicationContext;
    Array<PresentationContextAccept> ACPresentationContexts;
    UserInformationItem ACUserInformation;
    // Set by ReadBody for a PDU longer than 1 MiB or with more than 128 answers.
    int32_t ACBeyondLimits = 0;
    // Set by ReadBody when memory ran out for what was read (reported); nothing more of the
    // PDU is read then.
    int32_t ACOutOfMemory = 0;

    AAssociateAC();
    AAssociateAC(const AAssociateAC&) = delete;
    AAssociateAC& operator=(const AAssociateAC&) = delete;
    virtual ~AAssociateAC();

    int32_t SetCalledAE(const char* title);
    int32_t SetCallingAE(const char* title);
    int32_t ClearPresentationContexts();
    // Appends a copy of the answer; 0 when no node could be had.
    int32_t AddPresentationContext(const PresentationContextAccept& answer);
    uint32_t Size();
    int32_t Write(Buffer& link);
    int32_t Read(Buffer& link);
    // As AAssociateRQ::ReadBody, with items 0x21 in place of 0x20; the answers held before are
    // dropped first.
    int32_t ReadBody(Buffer& link);
};
