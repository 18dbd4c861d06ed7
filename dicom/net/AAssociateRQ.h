// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/buffer/Buffer.h"
#include "dicom/net/AssociationItems.h"
#include "dicom/net/PDUTypes.h"
#include "dicom/object/Array.h"

// The A-ASSOCIATE-RQ PDU (type 0x01, PS3.8 §9.3.2).
//
// The field names carry the prefix RQ so that they stay apart from those of the other PDU
// classes when all of them are bases of one association object.
class AAssociateRQ {
public:
    uint8_t RQType = PDUType::AssociateRQ;
    uint8_t RQReserved1 = 0;
    // Bytes following the length field; set by Size.
    uint32_t RQLength = 0;
    uint16_t RQProtocolVersion = 1;
    uint16_t RQReserved2 = 0;
    // 16 characters and a terminating zero byte; spaces after construction.
    char RQCalledAE[17];
    char RQCallingAE[17];
    uint8_t RQReserved3[32] = {};
    ApplicationContextItem RQApplicationContext;
    // Owned, with the transfer syntaxes of each context.
    Array<PresentationContext> RQPresentationContexts;
    UserInformationItem RQUserInformation;
    // Set by ReadBody for a PDU longer than 1 MiB or with more than 128 presentation contexts.
    int32_t RQBeyondLimits = 0;
    // Set by ReadBody when memory ran out for what was read (reported); nothing more of the
    // PDU is read then.
    int32_t RQOutOfMemory = 0;

    AAssociateRQ();
    AAssociateRQ(const AAssociateRQ&) = delete;
    AAssociateRQ& operator=(const AAssociateRQ&) = delete;
    virtual ~AAssociateRQ();

    // Fills the 16 characters with spaces, then copies at most 16 of title; 1.
    int32_t SetCalledAE(const char* title);
    int32_t SetCallingAE(const char* title);
    // Destroys every proposed context with its transfer syntaxes; 1.
    int32_t ClearPresentationContexts();
    // Appends a copy of context and takes over its transfer syntaxes (context keeps a view of
    // them and no longer owns them); 0 when no node could be had (context then keeps them).
    int32_t AddPresentationContext(PresentationContext& context);
    // Sets every item length and the PDU length; returns the full size (PDU length + 6).
    uint32_t Size();
    // Size, then the whole PDU, flushing the link behind the fixed part and every item; 1.
    int32_t Write(Buffer& link);
    // The type byte into RQType, then ReadBody.
    int32_t Read(Buffer& link);
    // The PDU behind its type byte. 1 exactly when the items fill the PDU length; a PDU with an
    // item of another type than 0x10, 0x20 and 0x50, a length below the fixed part, an item
    // that overruns the PDU, a value of more than 64 characters or an early end of the data
    // gives 0, with the rest of the PDU consumed (when the data did not end). A PDU beyond the
    // limits gives 0 with RQBeyondLimits set, and nothing more of it is read; so does one whose
    // items memory could not hold, with RQOutOfMemory set. Received contexts are appended to
    // those held.
    int32_t ReadBody(Buffer& link);
};
