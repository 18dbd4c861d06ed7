// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <deque>
#include <ostream>
#include <vector>

#include "dicom/buffer/Buffer.h"
#include "support/Bytes.h"
#include "support/ScriptedBuffer.h"

// The test stream: byte i is StreamByte(i). The period of 251 keeps chunk sizes
// from lining up with it.
inline unsigned char StreamByte(uint32_t i) {
    return static_cast<unsigned char>(i % 251);
}

inline Bytes Stream(uint32_t from, uint32_t count) {
    Bytes bytes(count);
    for (uint32_t i = 0; i < count; ++i)
        bytes[i] = StreamByte(from + i);
    return bytes;
}

// The script of a ScriptedBuffer that delivers the test stream in blocks of the given sizes
// (0: an answer of "nothing yet").
inline std::deque<Bytes> StreamBlocks(const std::vector<uint32_t>& sizes) {
    uint32_t total = 0;
    for (uint32_t size : sizes)
        total += size;
    return ScriptedBuffer::Blocks(Stream(0, total), sizes);
}

// (Size, Index) of every chunk of a queue, front first.
struct ChunkShape {
    uint32_t Size;
    uint32_t Index;
    bool operator==(const ChunkShape& other) const {
        return Size == other.Size && Index == other.Index;
    }
};

inline std::ostream& operator<<(std::ostream& out, const ChunkShape& shape) {
    return out << "(" << shape.Size << ", " << shape.Index << ")";
}

inline std::vector<ChunkShape> Shapes(const Array<BufferSpace*>& queue) {
    std::vector<ChunkShape> shapes;
    for (auto* node = queue.Head; node; node = node->Next)
        shapes.push_back({node->Data->Size, node->Data->Index});
    return shapes;
}

inline std::vector<uint32_t> IncomingSizes(const Buffer& buffer) {
    std::vector<uint32_t> sizes;
    for (auto* node = buffer.Incoming.Head; node; node = node->Next)
        sizes.push_back(node->Data->Size);
    return sizes;
}
