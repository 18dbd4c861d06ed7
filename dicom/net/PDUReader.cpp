// SPDX-License-Identifier: MIT
#include "dicom/net/PDUReader.h"

#include <cstring>

#include "dicom/object/UID.h"

namespace {

// The most characters a UID holds.
constexpr uint32_t TextCapacity = 64;

} // namespace

PDUReader::PDUReader(Buffer& link, uint32_t length) : Left(length), Link(&link) {}

PDUReader::PDUReader(PDUReader& outer, uint32_t length) : Left(length), Outer(&outer) {
    // Nothing is taken from the outer reader yet; its Left goes down as this reader consumes bytes
    // through it.
    if (outer.Failed || length > outer.Left) Failed = true;
}

bool PDUReader::Bytes(void* destination, uint32_t n) {
    return Take(n,
                [&] { return Outer ? Outer->Bytes(destination, n) : Link->Read(destination, n); });
}

bool PDUReader::Skip(uint32_t n) {
    return Take(n, [&] { return Outer ? Outer->Skip(n) : Link->Skip(n); });
}

// Every read and skip passes through here, except the final skip in Finish. The length is checked
// before the source is touched, so a field that does not fit consumes nothing, and Left goes down
// only after success.
template <typename Consume> bool PDUReader::Take(uint32_t n, Consume consume) {
    if (Failed) return false;
    if (n > Left) {
        Failed = true;
        return false;
    }
    // An empty field succeeds without asking the source, but not on a reader that has already
    // failed.
    if (n == 0) return true;
    if (!consume()) {
        Failed = true;
        // The outer reader can refuse because of its own limit, so only it knows whether the
        // source really ended.
        Ended = Outer ? Outer->Ended : true;
        return false;
    }
    Left -= n;
    return true;
}

uint8_t PDUReader::Byte() {
    uint8_t value = 0;
    return Bytes(&value, 1) ? value : 0;
}

uint16_t PDUReader::Read16() {
    uint8_t b[2];
    if (!Bytes(b, 2)) return 0;
    return BigEndian16(b);
}

uint32_t PDUReader::Read32() {
    uint8_t b[4];
    if (!Bytes(b, 4)) return 0;
    return BigEndian32(b);
}

bool PDUReader::Text(UID& value, uint32_t length) {
    if (length > TextCapacity) {
        Skip(length);
        Failed = true;
        return false;
    }
    char text[TextCapacity];
    if (!Bytes(text, length)) return false;
    value.Set(text, length);
    return true;
}

bool PDUReader::ShortPDU(Buffer& link, uint8_t& reserved, uint32_t& length, uint8_t (&body)[4]) {
    // The 9 bytes are the reserved byte, the 4-byte length and the 4-byte body.
    PDUReader pdu(link, 9);
    reserved = pdu.Byte();
    length = pdu.Read32();
    if (!pdu.Bytes(body, sizeof body)) std::memset(body, 0, sizeof body);
    return !pdu.Failed;
}

void PDUReader::FailOutOfMemory() {
    for (PDUReader* reader = this; reader; reader = reader->Outer) {
        reader->Failed = true;
        reader->OutOfMemory = true;
    }
}

bool PDUReader::Finish() {
    if (!Ended && Left > 0) {
        // Goes to the source directly, since Take refuses everything once Failed is set. A
        // malformed PDU is thus still consumed to its end, and the next read from the link starts
        // at the following PDU.
        const bool got = Outer ? Outer->Skip(Left) : Link->Skip(Left);
        if (!got) Ended = true;
        Left = 0;
    }
    return !Failed;
}
