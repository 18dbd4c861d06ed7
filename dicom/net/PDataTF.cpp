#include "dicom/net/PDataTF.h"

#include "dicom/net/PDUReader.h"

namespace {

// The block size of a Buffer at rest.
constexpr uint32_t RestingBlockSize = 32600;
// Item length field, context ID and control header of a PDV.
constexpr uint32_t PDVHeaderLength = 6;

} // namespace

namespace {

// PDUs handed to the link in one delivery: about 256 KiB.
constexpr uint32_t PDUsPerDelivery = 64;
// Type, reserved byte and length of the PDU, then the PDV's item length, context ID and control.
constexpr uint32_t PDUHeaderLength = 12;
// Room for the header and a few pieces of the message per PDU.
constexpr uint32_t PiecesPerDelivery = 4 * PDUsPerDelivery;

void Put32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (24 - 8 * i));
}

// The PDUs of one delivery: their headers and the pieces of the message, which stay in the
// message's chunks until the delivery is made.
struct Delivery {
    unsigned char Heads[PDUsPerDelivery][PDUHeaderLength];
    BufferPiece Pieces[PiecesPerDelivery];
    uint32_t HeadCount = 0;
    uint32_t PieceCount = 0;

    bool Full() const { return HeadCount == PDUsPerDelivery || PieceCount == PiecesPerDelivery; }

    void Make(Buffer& link, Buffer& message, int32_t& delivered) {
        if (PieceCount && !link.SendPieces(Pieces, PieceCount)) delivered = 0;
        message.ReleaseTaken();
        HeadCount = PieceCount = 0;
    }
};

} // namespace

int32_t PDataTF::Write(Buffer& link) {
    const uint32_t total = Message.OutputCount;
    // What the link holds goes out first.
    link.Flush();
    Delivery delivery;
    int32_t delivered = 1;
    uint32_t sent = 0;
    while (sent < total) {
        const uint32_t n = total - sent < FragmentSize ? total - sent : FragmentSize;
        sent += n;
        ControlFlags &= CommandBit;
        if (sent == total) ControlFlags |= LastFragmentBit;
        PDataReserved = 0;
        unsigned char* head = delivery.Heads[delivery.HeadCount++];
        head[0] = PDataType;
        head[1] = PDataReserved;
        Put32(head + 2, n + PDVHeaderLength);
        Put32(head + 6, n + 2);
        head[10] = ContextID;
        head[11] = ControlFlags;
        delivery.Pieces[delivery.PieceCount++] = {head, PDUHeaderLength};
        for (uint32_t left = n; left > 0;) {
            if (delivery.PieceCount == PiecesPerDelivery) delivery.Make(link, Message, delivered);
            uint32_t count = 0;
            left -= Message.TakeOutgoing(left, delivery.Pieces + delivery.PieceCount,
                                         PiecesPerDelivery - delivery.PieceCount, count);
            delivery.PieceCount += count;
            if (count == 0) break;
        }
        if (delivery.Full() || sent == total) delivery.Make(link, Message, delivered);
    }
    return delivered;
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
    message.BlockSize = RestingBlockSize;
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
