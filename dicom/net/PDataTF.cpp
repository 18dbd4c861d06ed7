// SPDX-License-Identifier: MIT
#include "dicom/net/PDataTF.h"

#include "dicom/net/PDUReader.h"

namespace {

// Item length field, context ID and control header of a PDV.
constexpr uint32_t PDVHeaderLength = 6;
// PDUs handed to the link in one delivery: about 256 KiB.
constexpr uint32_t PDUsPerDelivery = 64;
// Type, reserved byte and length of the PDU, then the PDV's item length, context ID and control.
constexpr uint32_t PDUHeaderLength = 12;
// Room for the header and a few pieces of the message per PDU.
constexpr uint32_t PiecesPerDelivery = 4 * PDUsPerDelivery;

// The PDUs of one delivery: their headers and the pieces of the message, which stay in the
// message's chunks until the delivery is made.
struct Delivery {
    unsigned char Heads[PDUsPerDelivery][PDUHeaderLength];
    BufferPiece Pieces[PiecesPerDelivery];
    uint32_t HeadCount = 0;
    uint32_t PieceCount = 0;

    bool Full() const { return HeadCount == PDUsPerDelivery || PieceCount == PiecesPerDelivery; }

    // False when the link did not deliver them.
    bool Make(Buffer& link, Buffer& message) {
        const bool delivered = !PieceCount || link.SendPieces(Pieces, PieceCount);
        message.ReleaseTaken();
        HeadCount = PieceCount = 0;
        return delivered;
    }
};

} // namespace

// The peer has gone, or the message may not be finished: the rest of it is dropped, not pushed
// into a dead connection nor left to go out in front of the next one.
int32_t PDataTF::DropMessage() {
    Message.ReleaseTaken();
    Message.Link = nullptr;
    Message.Flush();
    return 0;
}

int32_t PDataTF::Write(Buffer& link) {
    const uint32_t total = Message.OutputCount;
    // What the link holds goes out first.
    if (!link.Flush()) return DropMessage();
    Delivery delivery;
    uint32_t sent = 0;
    while (sent < total) {
        const uint32_t n = total - sent < FragmentSize ? total - sent : FragmentSize;
        sent += n;
        ControlFlags &= CommandBit;
        if (sent == total) {
            if (!(ControlFlags & CommandBit) && !MayFinishDataSet()) return DropMessage();
            ControlFlags |= LastFragmentBit;
        }
        PDataReserved = 0;
        unsigned char* head = delivery.Heads[delivery.HeadCount++];
        head[0] = PDataType;
        head[1] = PDataReserved;
        PutBigEndian32(head + 2, n + PDVHeaderLength);
        PutBigEndian32(head + 6, n + 2);
        head[10] = ContextID;
        head[11] = ControlFlags;
        delivery.Pieces[delivery.PieceCount++] = {head, PDUHeaderLength};
        for (uint32_t left = n; left > 0;) {
            if (delivery.PieceCount == PiecesPerDelivery && !delivery.Make(link, Message))
                return DropMessage();
            uint32_t count = 0;
            left -= Message.TakeOutgoing(left, delivery.Pieces + delivery.PieceCount,
                                         PiecesPerDelivery - delivery.PieceCount, count);
            delivery.PieceCount += count;
            if (count == 0) break;
        }
        if ((delivery.Full() || sent == total) && !delivery.Make(link, Message))
            return DropMessage();
    }
    return 1;
}

int32_t PDataTF::FollowsElements(uint8_t) {
    return 1;
}

int32_t PDataTF::MayFinishDataSet() {
    return 1;
}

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
        if (!pdv.Failed && fits && Message.InputCount == 0)
            Gatherer.Start(!(PDVControl & CommandBit) && FollowsElements(PDVContextID));
        if (pdv.Failed || !fits || !Gatherer.Gather(Message, link, PDVLength - 2)) {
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
