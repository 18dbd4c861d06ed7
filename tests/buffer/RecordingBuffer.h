#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <ostream>
#include <vector>

#include "dicom/buffer/Buffer.h"

using Bytes = std::vector<unsigned char>;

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

// A Buffer over a script of source answers that records what it is asked.
//
// Each ReadBlock takes the front block of Script: up to max of its bytes (the
// rest stays in front for the next call); an empty block answers 0 (nothing
// yet); an empty script answers -1 (end of data). SendBlock keeps a copy of
// every block it is handed, until Deliverable blocks were taken: the sink has
// then gone, and further blocks fail and are not kept.
class RecordingBuffer : public Buffer {
public:
    std::deque<Bytes> Script;
    std::vector<int32_t> Requests;
    std::vector<Bytes> Sent;
    size_t Deliverable = SIZE_MAX;

    // The script for a source that delivers the test stream in blocks of the
    // given sizes (0: an answer of "nothing yet").
    static std::deque<Bytes> Blocks(const std::vector<uint32_t>& sizes) {
        std::deque<Bytes> script;
        uint32_t at = 0;
        for (uint32_t size : sizes) {
            script.push_back(Stream(at, size));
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
        size_t n = front.size() < static_cast<size_t>(max) ? front.size() : max;
        std::memcpy(data, front.data(), n);
        front.erase(front.begin(), front.begin() + static_cast<long>(n));
        if (front.empty()) Script.pop_front();
        return static_cast<int32_t>(n);
    }

    int32_t SendBlock(const void* data, uint32_t n) override {
        if (Sent.size() >= Deliverable) return 0;
        auto* bytes = static_cast<const unsigned char*>(data);
        Sent.emplace_back(bytes, bytes + n);
        return 1;
    }

    Bytes SentBytes() const {
        Bytes all;
        for (const Bytes& block : Sent)
            all.insert(all.end(), block.begin(), block.end());
        return all;
    }
};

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
