// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "Bytes.h"
#include "dicom/buffer/Buffer.h"

// A Buffer in memory over a script of source answers that records what it is asked: the one
// fake source and sink of the tests.
//
// Each ReadBlock takes the front block of Script: up to max (and up to Piece) of its bytes, the
// rest staying in front for the next call; an empty block answers 0 (nothing yet); an empty
// script answers -1 (end of data). Every SendBlock is kept as one send, and one delivery of
// several pieces is one send too, as on a socket. After Deliverable sends the sink has gone:
// further sends fail and are not kept.
class ScriptedBuffer : public Buffer {
public:
    std::deque<Bytes> Script;
    uint32_t Piece = UINT32_MAX;
    std::vector<int32_t> Requests;
    std::vector<Bytes> Sends;
    size_t Deliverable = SIZE_MAX;

    // A source of the bytes in one block (none for no bytes), both directions in order.
    explicit ScriptedBuffer(Bytes input = {}, int32_t order = LittleEndian) {
        if (!input.empty()) Script.push_back(std::move(input));
        InputByteOrder = order;
        OutputByteOrder = order;
    }

    // The script for a source that delivers the stream in blocks of the given sizes (0: an
    // answer of "nothing yet").
    static std::deque<Bytes> Blocks(const Bytes& stream, const std::vector<uint32_t>& sizes) {
        std::deque<Bytes> script;
        size_t at = 0;
        for (uint32_t size : sizes) {
            script.emplace_back(stream.begin() + long(at), stream.begin() + long(at + size));
            at += size;
        }
        return script;
    }

    int32_t ReadBlock(void* data, int32_t max) override {
        Requests.push_back(max);
        if (Script.empty()) return -1;
        Bytes& front = Script.front();
        if (front.empty()) {
            Script.pop_front();
            return 0;
        }
        const size_t n = std::min({front.size(), size_t(max), size_t(Piece)});
        std::memcpy(data, front.data(), n);
        front.erase(front.begin(), front.begin() + long(n));
        if (front.empty()) Script.pop_front();
        return int32_t(n);
    }

    int32_t SendBlock(const void* data, uint32_t n) override {
        if (Sends.size() >= Deliverable) return 0;
        const auto* bytes = static_cast<const uint8_t*>(data);
        Sends.emplace_back(bytes, bytes + n);
        return 1;
    }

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

    // Everything written so far: flushed, handed over and forgotten.
    Bytes Take() {
        Flush();
        Bytes all = Sent();
        Sends.clear();
        return all;
    }

    // The next byte of the stream, or -1 at its end.
    int NextByte() {
        uint8_t byte;
        return Read(&byte, 1) ? byte : -1;
    }
};

// Everything queued in buffer's incoming queue, consumed.
inline Bytes Drain(Buffer& buffer) {
    Bytes bytes(buffer.InputCount);
    if (!bytes.empty()) buffer.Read(bytes.data(), uint32_t(bytes.size()));
    return bytes;
}
