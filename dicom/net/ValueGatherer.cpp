// SPDX-License-Identifier: MIT
#include "dicom/net/ValueGatherer.h"

#include <cstdlib>
#include <cstring>

#include "dicom/object/ByteOrder.h"
#include "dicom/object/DataSetTags.h"
#include "dicom/object/LargeBlock.h"

namespace {

// The most taken from the link at once: its fill size, so that it asks its source as before.
constexpr uint32_t MaxStep = 10240;
// Capacities of a plain chunk: for a short message and for everything else.
constexpr uint32_t SmallChunkSize = 1024;
constexpr uint32_t ChunkSize = 32768;
// The first capacity of a block, and how it grows when full as the bytes come: twofold, so that
// what a value holds is never more than twice what has arrived of it (plus the first block),
// whatever length its header announced. Large blocks grow in place of their pages.
constexpr uint32_t FirstBlockSize = ValueGatherer::LargeValueSize;
constexpr uint64_t GrowthFactor = 2;

uint32_t Smaller(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

// An empty incoming chunk over a block of capacity bytes, appended to the message; null after a
// report when memory ran out.
BufferSpace* AppendEmpty(Buffer& message, void* block, uint32_t capacity) {
    BufferSpace* chunk = BufferSpace::Adopt(block, capacity);
    if (!chunk) return nullptr;
    chunk->Size = 0;
    return BufferSpace::Append(message.Incoming, chunk) ? chunk : nullptr;
}

} // namespace

void ValueGatherer::Start(bool follow) {
    Now = follow ? Phase::Header : Phase::Off;
    HeadCount = 0;
    Remaining = 0;
    Chunk = nullptr;
    Capacity = 0;
}

bool ValueGatherer::Current(const Buffer& message) const {
    return Chunk && message.Incoming.Count && message.Incoming.Tail->Data == Chunk;
}

bool ValueGatherer::Gather(Buffer& message, Buffer& link, uint32_t n) {
    if (uint64_t(message.InputCount) + n > UINT32_MAX) return false;
    while (n > 0) {
        uint32_t k = n;
        if (Now == Phase::Header) {
            k = Smaller(n, uint32_t(sizeof Head) - HeadCount);
            if (!link.Read(Head + HeadCount, k) || !AppendBytes(message, Head + HeadCount, k))
                return false;
            HeadCount += k;
            if (HeadCount == sizeof Head) Decide();
        } else if (Now == Phase::Block) {
            k = Smaller(n, Remaining);
            if (!AppendToBlock(message, link, k)) return false;
        } else {
            if (Now == Phase::Value) k = Smaller(n, Remaining);
            if (!AppendPlain(message, link, k)) return false;
            if (Now == Phase::Value && (Remaining -= k) == 0) Now = Phase::Header;
        }
        n -= k;
    }
    return true;
}

// A complete element header: its value is passed over, gathered into a block of its own, or, for
// an item or an undefined length, the following ends.
void ValueGatherer::Decide() {
    HeadCount = 0;
    const uint16_t group = LittleEndian16(Head);
    const uint32_t length = LittleEndian32(Head + 4);
    if (group == DataSetTag::ItemGroup || length == UndefinedLength) {
        Now = Phase::Off;
        return;
    }
    Remaining = length + (length & 1);
    if (Remaining == 0) return;
    Now = Remaining >= LargeValueSize ? Phase::Block : Phase::Value;
    if (Now == Phase::Block) Chunk = nullptr;
}

// A new plain chunk unless the last one has room.
bool ValueGatherer::Room(Buffer& message, uint32_t n) {
    if (Current(message) && Chunk->Size < Capacity) return true;
    Capacity = n <= SmallChunkSize ? SmallChunkSize : ChunkSize;
    Chunk = AppendEmpty(message, std::malloc(Capacity), Capacity);
    return Chunk != nullptr;
}

bool ValueGatherer::AppendBytes(Buffer& message, const unsigned char* bytes, uint32_t n) {
    while (n > 0) {
        if (!Room(message, n)) return false;
        const uint32_t k = Smaller(n, Capacity - Chunk->Size);
        std::memcpy(Chunk->Data + Chunk->Size, bytes, k);
        Chunk->Size += k;
        message.InputCount += k;
        bytes += k;
        n -= k;
    }
    return true;
}

bool ValueGatherer::AppendPlain(Buffer& message, Buffer& link, uint32_t n) {
    while (n > 0) {
        if (!Room(message, n)) return false;
        const uint32_t k = Smaller(Smaller(n, Capacity - Chunk->Size), MaxStep);
        if (!link.Read(Chunk->Data + Chunk->Size, k)) return false;
        Chunk->Size += k;
        message.InputCount += k;
        n -= k;
    }
    return true;
}

// The value's block: opened with the first of its bytes, grown (at most to the value's
// length) when full. The bytes come straight from the link into it.
bool ValueGatherer::AppendToBlock(Buffer& message, Buffer& link, uint32_t n) {
    if (!Current(message)) {
        // A kept block that the whole value fits is welcome: it is memory already had.
        size_t capacity = 0;
        void* block = LargeBlock::Allocate(Smaller(Remaining, FirstBlockSize), Remaining, capacity);
        Capacity = capacity < Remaining ? uint32_t(capacity) : Remaining;
        Chunk = AppendEmpty(message, block, Capacity);
        if (!Chunk) return false;
    }
    while (n > 0) {
        if (Chunk->Size == Capacity && !Grow()) return false;
        const uint32_t k = Smaller(n, Capacity - Chunk->Size);
        if (!link.Read(Chunk->Data + Chunk->Size, k)) return false;
        Chunk->Size += k;
        message.InputCount += k;
        Remaining -= k;
        n -= k;
    }
    if (Remaining == 0) {
        Now = Phase::Header;
        Chunk = nullptr;
    }
    return true;
}

bool ValueGatherer::Grow() {
    const uint64_t wanted = uint64_t(Capacity) * GrowthFactor,
                   total = uint64_t(Chunk->Size) + Remaining;
    const uint32_t capacity = uint32_t(wanted < total ? wanted : total);
    void* grown = LargeBlock::Resize(Chunk->Data, capacity);
    if (!grown) {
        ReportBufferShortage(capacity);
        return false;
    }
    Chunk->Data = static_cast<unsigned char*>(grown);
    Capacity = capacity;
    return true;
}
