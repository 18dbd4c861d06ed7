#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "dicom/buffer/Buffer.h"

using Bytes = std::vector<uint8_t>;

// An association's byte stream in memory: reads come from Input (at most Piece bytes per
// ReadBlock, as a network delivers them), every SendBlock is recorded on its own. After
// Deliverable sends the sink has gone: further sends fail and are not recorded.
class ByteStream : public Buffer {
public:
    Bytes Input;
    size_t Position = 0;
    uint32_t Piece = UINT32_MAX;
    std::vector<Bytes> Sends;
    std::vector<int32_t> Requests;
    size_t Deliverable = SIZE_MAX;

    explicit ByteStream(Bytes input = {}) : Input(std::move(input)) {
        InputByteOrder = BigEndian;
        OutputByteOrder = BigEndian;
    }

    int32_t ReadBlock(void* data, int32_t max) override {
        Requests.push_back(max);
        if (Position == Input.size()) return -1;
        const size_t n = std::min({size_t(max), size_t(Piece), Input.size() - Position});
        std::memcpy(data, Input.data() + Position, n);
        Position += n;
        return int32_t(n);
    }

    int32_t SendBlock(const void* data, uint32_t n) override {
        if (Sends.size() >= Deliverable) return 0;
        const auto* bytes = static_cast<const uint8_t*>(data);
        Sends.emplace_back(bytes, bytes + n);
        return 1;
    }

    // One delivery of several pieces is one send, as on a socket.
    int32_t SendPieces(const BufferPiece* pieces, uint32_t count) override {
        if (Sends.size() >= Deliverable) return 0;
        Bytes joined;
        for (uint32_t i = 0; i < count; ++i) {
            const auto* bytes = static_cast<const uint8_t*>(pieces[i].Data);
            joined.insert(joined.end(), bytes, bytes + pieces[i].Size);
        }
        Sends.push_back(std::move(joined));
        return 1;
    }

    // Everything sent, in order.
    Bytes Sent() const {
        Bytes all;
        for (const Bytes& send : Sends)
            all.insert(all.end(), send.begin(), send.end());
        return all;
    }

    // The next byte of the stream, or -1 at its end.
    int NextByte() {
        uint8_t byte;
        return Read(&byte, 1) ? byte : -1;
    }
};

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline Bytes Be16(uint32_t value) {
    return {uint8_t(value >> 8), uint8_t(value)};
}

inline Bytes Be32(uint32_t value) {
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

// An item or sub-item: type, reserved 0, 16-bit length of the body, body.
inline Bytes Item(uint8_t type, const Bytes& body) {
    return Cat({{type, 0}, Be16(uint32_t(body.size())), body});
}

// The same with a declared length that need not match the body.
inline Bytes ItemDeclaring(uint8_t type, uint32_t length, const Bytes& body) {
    return Cat({{type, 0}, Be16(length), body});
}

// An A-ASSOCIATE-RQ (type 1) or -AC (type 2) with the given items.
inline Bytes AssociatePDUBytes(uint8_t type, const Bytes& items) {
    Bytes fixed =
        Cat({Be16(1), Be16(0), Text("CALLED-AE       "), Text("CALLING-AE      "), Bytes(32, 0)});
    return Cat({{type, 0}, Be32(uint32_t(fixed.size() + items.size())), fixed, items});
}

// A P-DATA-TF PDU holding the given PDVs.
inline Bytes PDataBytes(const std::vector<Bytes>& pdvs) {
    Bytes body;
    for (const Bytes& pdv : pdvs)
        body.insert(body.end(), pdv.begin(), pdv.end());
    return Cat({{0x04, 0}, Be32(uint32_t(body.size())), body});
}

// One PDV: item length, context ID, control header, data.
inline Bytes PDV(uint8_t contextID, uint8_t control, const Bytes& data) {
    return Cat({Be32(uint32_t(data.size() + 2)), {contextID, control}, data});
}

// Bytes 0, 1, 2, ... of the given length.
inline Bytes Counting(size_t length) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(i);
    return bytes;
}

// Everything queued in buffer's incoming queue, consumed.
inline Bytes Drain(Buffer& buffer) {
    Bytes bytes(buffer.InputCount);
    if (!bytes.empty()) buffer.Read(bytes.data(), uint32_t(bytes.size()));
    return bytes;
}
