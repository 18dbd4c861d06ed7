// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/buffer/Buffer.h"
#include "dicom/net/AssociationItems.h"
#include "dicom/net/PDUReader.h"
#include "dicom/object/Array.h"

// What A-ASSOCIATE-RQ and -AC (PS3.8 §9.3.2, §9.3.3) have in common, over the fields of either: the
// fixed part, the application context and user information items, the length computation, and the
// reading loop. Only the presentation context items differ (0x20 proposals, 0x21 answers).
class AssociatePDU {
public:
    // Bytes of the fixed part that the PDU length counts (version to the reserved 32 bytes).
    static constexpr uint32_t FixedLength = 68;
    // The largest PDU length read: real association PDUs are a few KiB.
    static constexpr uint32_t MaxLength = 1u << 20;
    // Presentation context IDs are the odd numbers 1 to 255.
    static constexpr uint32_t MaxContexts = 128;

    uint8_t& Type;
    uint8_t& Reserved1;
    uint32_t& Length;
    uint16_t& ProtocolVersion;
    uint16_t& Reserved2;
    char* CalledAE;
    char* CallingAE;
    uint8_t* Reserved3;
    ApplicationContextItem& ApplicationContext;
    UserInformationItem& UserInformation;
    // Set by ReadBody when the PDU is longer than MaxLength or holds more than MaxContexts
    // presentation contexts; cleared when it is within them.
    int32_t& BeyondLimits;
    // Set by ReadBody when what was read could not be kept for want of memory; nothing more of
    // the PDU is read then.
    int32_t& OutOfMemory;

    // Fills the 16 characters of an AE title field with spaces, copies at most 16 of title,
    // and ends the field with a zero byte.
    static void SetTitle(char* field, const char* title);

    // Sets every length; returns the full size (PDU length + 6).
    template <class Context> uint32_t Size(Array<Context>& contexts) {
        uint32_t length = FixedLength + ApplicationContext.Size() + UserInformation.Size();
        for (uint32_t i = 0; i < contexts.Count; ++i)
            length += contexts.Get(i)->Size();
        Length = length;
        return length + 6;
    }

    template <class Context> int32_t Write(Buffer& link, Array<Context>& contexts) {
        Size(contexts);
        WriteFixedPart(link);
        ApplicationContext.Write(link);
        link.Flush();
        for (uint32_t i = 0; i < contexts.Count; ++i)
            contexts.Get(i)->Write(link);
        UserInformation.Write(link);
        return 1;
    }

    // Reads the PDU behind its type byte. readContext(reader) reads one item of contextType
    // behind its type byte and keeps it; 1 on success (on a shortage it marks the reader
    // OutOfMemory). A PDU beyond the limits fails with
    // BeyondLimits set, and nothing more of it is read: not the body of one longer than
    // MaxLength, nothing after the type byte of the context item past MaxContexts.
    template <class ReadContext>
    int32_t ReadBody(Buffer& link, uint8_t contextType, ReadContext readContext) {
        BeyondLimits = 0;
        OutOfMemory = 0;
        PDUReader head(link, 5);
        Reserved1 = head.Byte();
        Length = head.Read32();
        if (head.Failed) return 0;
        if (Length > MaxLength) return Refuse();
        PDUReader pdu(link, Length);
        ReadFixedPart(pdu);
        uint32_t contexts = 0;
        while (pdu.Left > 0 && !pdu.Failed) {
            const uint8_t type = pdu.Byte();
            if (pdu.Failed) break;
            if (type == contextType && ++contexts > MaxContexts) return Refuse();
            if (!ReadItem(pdu, type, contextType, readContext)) pdu.Fail();
        }
        if (pdu.OutOfMemory) {
            OutOfMemory = 1;
            return 0;
        }
        return pdu.Finish() ? 1 : 0;
    }

private:
    void WriteFixedPart(Buffer& link);
    void ReadFixedPart(PDUReader& pdu);
    int32_t ReadCommonItem(PDUReader& pdu, uint8_t type);

    int32_t Refuse() {
        BeyondLimits = 1;
        return 0;
    }

    // The item behind its type byte.
    template <class ReadContext>
    int32_t ReadItem(PDUReader& pdu, uint8_t type, uint8_t contextType, ReadContext& readContext) {
        if (type == contextType) return readContext(pdu);
        return ReadCommonItem(pdu, type);
    }
};
