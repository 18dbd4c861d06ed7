#include "dicom/net/PDataTF.h"

#include "dicom/net/PDUReader.h"
#include "dicom/net/PDUWriter.h"

namespace {

// Item length field, context ID and control header of a PDV.
constexpr uint32_t PDVHeaderLength = 6;

} // namespace

int32_t PDataTF::Write(Buffer& link) {
    const uint32_t total = Message.OutputCount;
    uint32_t sent = 0;
    while (sent < total) {
        const uint32_t n = total - sent < FragmentSize ? total - sent : FragmentSize;
        sent += n;
        ControlFlags &= CommandBit;
        if (sent == total) ControlFlags |= LastFragmentBit;
        PDataReserved = 0;
        PDUWriter(link)
            .Byte(PDataType)
            .Byte(PDataReserved)
            .Write32(n + PDVHeaderLength)
            .Write32(n + 2)
            .Byte(ContextID)
            .Byte(ControlFlags);
        Message.Link = &link;
        if (!Message.FlushBytes(n) || !link.Flush()) {
            // The peer has gone: the rest of the message is dropped, not encoded bytes pushed
            // fragment by fragment into a dead connection.
            Message.Link = nullptr;
            Message.Flush();
            return 0;
        }
    }
    return 1;
}

namespace {

// Moves exactly n bytes from message's link into its incoming queue, in fills of at most
// 10240 bytes; false when the link ends first (or the message would pass 4 GiB).
bool Gather(LinkedBuffer& message, uint32_t n) {
    const uint64_t target = uint64_t(message.InputCount) + n;
    if (target > UINT32_MAX) return false;
    bool complete = true;
    while (complete && message.InputCount < target) {
        message.BlockSize = uint32_t(target - message.InputCount);
        complete = message.Fill();
    }
    message.BlockSize = DefaultBlockSize;
    return complete;
}

} // namespace

int32_t PDataTF::ReadBody(Buffer& link) {
    if (Length == 0) {
        PDUReader head(link, 5);
        PDataReserved = head.Byte();
        Length = head.Read32();
        if (head.Failed) return 0;
    }
    Complete = 0;
    Message.Link = &link;
    while (Length > 0) {
        PDUReader pdv(link, Length < PDVHeaderLength ? Length : PDVHeaderLength);
        PDVLength = pdv.Read32();
        PDVContextID = pdv.Byte();
        PDVControl = pdv.Byte();
        const bool fits = PDVLength >= 2 && PDVLength <= Length - 4;
        if (pdv.Failed || !fits || !Gather(Message, PDVLength - 2)) {
            Length = 0;
            return 0;
        }
        Length -= 4 + PDVLength;
        if (PDVControl & LastFragmentBit) {
            Complete = 1;
            ContextID = PDVContextID;
            return 1;
        }
    }
    ContextID = PDVContextID;
    return 1;
}
