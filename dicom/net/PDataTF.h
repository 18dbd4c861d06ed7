// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/buffer/Buffer.h"
#include "dicom/buffer/LinkedBuffer.h"
#include "dicom/net/PDUTypes.h"
#include "dicom/net/ValueGatherer.h"

// The P-DATA-TF PDU (type 0x04, PS3.8 §9.3.5) and the message that travels in it: Message gathers
// the fragments of a received command or data set, and holds the encoded bytes of one to be sent.
class PDataTF {
public:
    // Bits of the message control header of a PDV.
    static constexpr uint8_t CommandBit = 0x01;
    static constexpr uint8_t LastFragmentBit = 0x02;
    // Message bytes per PDU sent.
    static constexpr uint32_t FragmentSize = 4096;

    uint8_t PDataType = PDUType::PDataTF;
    // Set to 0 for each PDU sent; otherwise the value last read.
    uint8_t PDataReserved = 0;
    // Reading: bytes of the current P-DATA-TF PDU not yet consumed (0 = none in progress).
    // Writing leaves it as it was.
    uint32_t Length = 0;
    LinkedBuffer Message;
    // Set when the PDV with the last-fragment bit has been gathered.
    int32_t Complete = 0;
    // The current PDV: item length, presentation context ID, message control header.
    uint32_t PDVLength = 0;
    uint8_t PDVContextID = 0;
    uint8_t PDVControl = 0;
    // Reading: ID of the PDV that completed the message or ended the PDU. Writing: the ID sent.
    uint8_t ContextID = 0;
    // Writing: CommandBit for a command, 0 for a data set; the writer adds LastFragmentBit.
    uint8_t ControlFlags = 0;

    PDataTF() = default;
    PDataTF(const PDataTF&) = delete;
    PDataTF& operator=(const PDataTF&) = delete;
    virtual ~PDataTF() = default;

    // Sends everything queued in Message as P-DATA-TF PDUs of one PDV each, FragmentSize
    // message bytes per PDU except the last, which carries the rest and LastFragmentBit.
    // The PDUs go to the link's SendPieces about 256 KiB at a time, the message bytes straight
    // from the message's chunks. Nothing is sent for an empty message. 1 when every PDU was
    // delivered; 0 when one was not, or when MayFinishDataSet refused, and the rest of the
    // message is then dropped unsent.
    int32_t Write(Buffer& link);
    // Gathers PDVs into Message: starts a new PDU (reserved byte and length) when Length is 0,
    // otherwise continues the current one. Returns 1 when the PDU was used up or a last
    // fragment was gathered (Complete set; the rest of the PDU stays for the next call).
    // Returns 0 when a PDV is shorter than its header (item length below 2) or longer than
    // what is left of its PDU, or when the data end before the PDU does.
    int32_t ReadBody(Buffer& link);
    // Whether a data set received in the context is implicit VR little endian, so that the
    // gathering may follow its elements (see ValueGatherer). 1 here.
    virtual int32_t FollowsElements(uint8_t contextID);
    // Asked by Write once for each data set, before any byte of its last fragment goes out
    // (the PDUs before it may still wait to be sent with it): 0 ends the message unfinished.
    // 1 here.
    virtual int32_t MayFinishDataSet();

private:
    ValueGatherer Gatherer;

    int32_t DropMessage();
};
