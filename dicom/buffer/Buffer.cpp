// SPDX-License-Identifier: MIT
#include "dicom/buffer/Buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dicom/object/LargeBlock.h"
#include "dicom/object/ReportError.h"

namespace {

// The chunk appended when a write finds no room at all in the last one.
constexpr uint32_t SpareChunkSize = DefaultBlockSize;
// The most a fill asks of the source at once.
constexpr uint32_t MaxFillSize = 10240;

uint32_t FillSize(const Buffer& buffer) {
    return buffer.BlockSize < MaxFillSize ? buffer.BlockSize : MaxFillSize;
}

// A received chunk keeps only the bytes that arrived.
void ShrinkTo(BufferSpace& chunk, uint32_t size) {
    if (size == chunk.Size) return;
    if (void* smaller = std::realloc(chunk.Data, size))
        chunk.Data = static_cast<unsigned char*>(smaller);
    chunk.Size = size;
}

} // namespace

// The spare chunks of a Buffer: a chunk of a spare's size comes from it when it is there, and a
// used chunk of that size (and at least that capacity) that owns its storage goes back into it.
struct BufferChunks {
    static BufferSpace** Slot(Buffer& buffer, uint32_t size) {
        if (size == MaxFillSize) return &buffer.SpareFill;
        if (size == DefaultBlockSize) return &buffer.SpareBlock;
        return nullptr;
    }

    static BufferSpace* New(Buffer& buffer, uint32_t size) {
        BufferSpace** slot = Slot(buffer, size);
        if (!slot || !*slot) return BufferSpace::Create(size);
        BufferSpace* chunk = *slot;
        *slot = nullptr;
        chunk->Size = size;
        chunk->Index = 0;
        chunk->Start = 0;
        return chunk;
    }

    static void Drop(Buffer& buffer, BufferSpace* chunk) {
        BufferSpace** slot = chunk->Borrowed || !chunk->Data ? nullptr : Slot(buffer, chunk->Size);
        if (slot && !*slot) {
            *slot = chunk;
            return;
        }
        delete chunk;
    }

    static void DropFront(Buffer& buffer, Array<BufferSpace*>& queue) {
        BufferSpace* chunk = queue.Head->Data;
        queue.RemoveAt(0);
        Drop(buffer, chunk);
    }

    static void DropAll(Buffer& buffer) {
        for (Array<BufferSpace*>* queue : {&buffer.Incoming, &buffer.Outgoing})
            while (queue->Count) {
                delete queue->Head->Data;
                queue->RemoveAt(0);
            }
        delete buffer.SpareFill;
        delete buffer.SpareBlock;
    }
};

namespace {

void DropFront(Buffer& buffer, Array<BufferSpace*>& queue) {
    BufferChunks::DropFront(buffer, queue);
}

// The most bytes of a partly filled chunk that move into a chunk of exactly their size, so that
// the full-size one can serve the next fill (a short message's bytes); more stay where they are
// and are not copied again (bulk data whose piece runs past what was asked for).
constexpr uint32_t MovedRestSize = 1024;

// The size unread bytes of chunk from from on, in a chunk of their own when they are few (and
// one can be had; nothing is reported when not), else in the chunk, shrunk to them.
BufferSpace* KeepRest(Buffer& buffer, BufferSpace* chunk, uint32_t from, uint32_t size) {
    auto* exact = size <= MovedRestSize ? new (std::nothrow) BufferSpace : nullptr;
    if (exact) exact->Data = static_cast<unsigned char*>(std::malloc(size));
    if (!exact || !exact->Data) {
        delete exact;
        ShrinkTo(*chunk, from + size);
        chunk->Index = from;
        return chunk;
    }
    exact->Size = size;
    std::memcpy(exact->Data, chunk->Data + from, size);
    BufferChunks::Drop(buffer, chunk);
    return exact;
}

// Asks the source again and again while it has nothing yet: a count > 0, or -1.
int32_t ReadFromSource(Buffer& buffer, unsigned char* data, uint32_t max) {
    int32_t got;
    do
        got = buffer.ReadBlock(data, static_cast<int32_t>(max));
    while (got == 0);
    return got < 0 ? -1 : got;
}

// Takes n queued bytes (n <= InputCount) from the front of Incoming, copying
// them to out unless it is null. Every chunk emptied is destroyed.
void Consume(Buffer& buffer, unsigned char* out, uint32_t n) {
    while (n > 0) {
        BufferSpace* chunk = buffer.Incoming.Head->Data;
        uint32_t take = chunk->Size - chunk->Index;
        if (take > n) take = n;
        if (out) {
            std::memcpy(out, chunk->Data + chunk->Index, take);
            out += take;
        }
        chunk->Index += take;
        buffer.InputCount -= take;
        n -= take;
        if (chunk->Index == chunk->Size) DropFront(buffer, buffer.Incoming);
    }
}

// Reads whole fill sizes from the source straight into at + done while at
// least that many of the wanted bytes are missing. False at the end of data.
bool ReadWholeSteps(Buffer& buffer, unsigned char* at, uint32_t& done, uint32_t wanted,
                    uint32_t step) {
    while (step > 0 && wanted - done >= step) {
        int32_t got = ReadFromSource(buffer, at + done, step);
        if (got < 0) return false;
        done += static_cast<uint32_t>(got);
    }
    return true;
}

// Reads the rest of the wanted bytes, fewer than a fill size, through a chunk of
// a fill size (the last block may run past the end of at); the surplus of that
// block stays queued. False at the end of data.
bool ReadLastPiece(Buffer& buffer, unsigned char* at, uint32_t& done, uint32_t wanted,
                   uint32_t step) {
    if (done == wanted) return true;
    BufferSpace* chunk = BufferChunks::New(buffer, step);
    if (!chunk) return false;
    for (;;) {
        int32_t got = ReadFromSource(buffer, chunk->Data, step);
        if (got < 0) {
            BufferChunks::Drop(buffer, chunk);
            return false;
        }
        const uint32_t size = static_cast<uint32_t>(got), missing = wanted - done;
        const uint32_t take = size < missing ? size : missing;
        std::memcpy(at + done, chunk->Data, take);
        done += take;
        if (done < wanted) continue;
        if (take == size) {
            BufferChunks::Drop(buffer, chunk);
            return true;
        }
        chunk = KeepRest(buffer, chunk, take, size - take);
        if (!BufferSpace::Append(buffer.Incoming, chunk)) return false;
        buffer.InputCount += size - take;
        return true;
    }
}

// Read of n bytes when the queue holds fewer. The missing bytes come from the
// source straight into their place behind the queued ones, with the same
// requests as a series of fills would make; then the queued bytes are taken in
// front of them. When the source ends first, whatever arrived is queued behind
// the queued bytes, as the fills would have left it.
bool ReadThrough(Buffer& buffer, unsigned char* out, uint32_t n) {
    const uint32_t queued = buffer.InputCount;
    const uint32_t step = FillSize(buffer);
    unsigned char* const behind = out + queued;
    uint32_t done = 0;
    if (!ReadWholeSteps(buffer, behind, done, n - queued, step) ||
        !ReadLastPiece(buffer, behind, done, n - queued, step)) {
        buffer.Requeue(behind, done);
        return false;
    }
    Consume(buffer, out, queued);
    return true;
}

// A chunk that was partly handed on moves its rest to the front before it takes
// more bytes, so that it offers the room it would have without the offset.
void MoveRestToFront(BufferSpace& chunk) {
    if (chunk.Start == 0) return;
    std::memmove(chunk.Data, chunk.Data + chunk.Start, chunk.Index);
    chunk.Start = 0;
}

bool AppendOutgoing(Buffer& buffer, uint32_t size) {
    BufferSpace* chunk = BufferChunks::New(buffer, size);
    return chunk && BufferSpace::Append(buffer.Outgoing, chunk);
}

// The front chunk when it holds the size bytes of an integer, else null.
BufferSpace* FrontHolding(const Buffer& buffer, uint32_t size) {
    if (!buffer.Incoming.Count) return nullptr;
    BufferSpace* chunk = buffer.Incoming.Head->Data;
    return chunk->Size - chunk->Index >= size ? chunk : nullptr;
}

void Advance(Buffer& buffer, BufferSpace& chunk, uint32_t size) {
    chunk.Index += size;
    buffer.InputCount -= size;
    if (chunk.Index == chunk.Size) DropFront(buffer, buffer.Incoming);
}

// Gets the size bytes of an integer one by one; all of them are asked for even
// after a failure.
bool ReadBytewise(Buffer& buffer, unsigned char* bytes, uint32_t size) {
    bool complete = true;
    for (uint32_t i = 0; i < size; ++i)
        complete = buffer.Read(bytes + i, 1) && complete;
    return complete;
}

} // namespace

BufferSpace::~BufferSpace() {
    if (!Borrowed) LargeBlock::Release(Data);
}

BufferSpace* BufferSpace::Create(uint32_t size) {
    auto* chunk = new (std::nothrow) BufferSpace;
    if (!chunk) {
        ReportBufferShortage(size);
        return nullptr;
    }
    if (size == 0) return chunk;
    chunk->Data = static_cast<unsigned char*>(std::malloc(size));
    if (!chunk->Data) {
        delete chunk;
        ReportBufferShortage(size);
        return nullptr;
    }
    chunk->Size = size;
    return chunk;
}

BufferSpace* BufferSpace::Adopt(void* block, uint32_t size) {
    auto* chunk = block ? new (std::nothrow) BufferSpace : nullptr;
    if (!chunk) {
        LargeBlock::Release(block);
        ReportBufferShortage(size);
        return nullptr;
    }
    chunk->Data = static_cast<unsigned char*>(block);
    chunk->Size = size;
    return chunk;
}

BufferSpace* BufferSpace::Borrow(void* data, uint32_t size) {
    auto* chunk = new (std::nothrow) BufferSpace;
    if (!chunk) {
        ReportBufferShortage(sizeof(BufferSpace));
        return nullptr;
    }
    chunk->Borrowed = 1;
    chunk->Data = static_cast<unsigned char*>(data);
    chunk->Size = size;
    return chunk;
}

bool BufferSpace::Append(Array<BufferSpace*>& queue, BufferSpace* chunk) {
    if (queue.Add(chunk)) return true;
    ReportBufferShortage(sizeof(Array<BufferSpace*>::Node));
    delete chunk;
    return false;
}

Buffer::~Buffer() {
    BufferChunks::DropAll(*this);
}

bool Buffer::Read(void* destination, uint32_t n) {
    if (n == 0) return false;
    auto* out = static_cast<unsigned char*>(destination);
    if (InputCount < n) return ReadThrough(*this, out, n);
    Consume(*this, out, n);
    return true;
}

bool Buffer::Write(const void* source, uint32_t n) {
    auto* in = static_cast<const unsigned char*>(source);
    if (!Outgoing.Count && !AppendOutgoing(*this, BlockSize)) return false;
    while (n > 0) {
        BufferSpace* last = Outgoing.Tail->Data;
        MoveRestToFront(*last);
        uint32_t room = last->Size - last->Index;
        if (room == 0) {
            if (!AppendOutgoing(*this, SpareChunkSize)) return false;
            continue;
        }
        uint32_t take = room > n ? n : room;
        std::memcpy(last->Data + last->Index, in, take);
        last->Index += take;
        OutputCount += take;
        in += take;
        n -= take;
        // A write that fills the chunk leaves a fresh one behind it; when it
        // cannot be had, the next write tries again.
        if (take == room && !AppendOutgoing(*this, BlockSize) && n > 0) return false;
    }
    return true;
}

bool Buffer::WriteBlock(void* block, uint32_t n) {
    BufferSpace* chunk = BufferSpace::Adopt(block, n);
    if (!chunk) return false;
    chunk->Index = n;
    // An empty chunk at the tail, left by the last write, moves behind the block.
    BufferSpace* empty = nullptr;
    if (Outgoing.Count && Outgoing.Tail->Data->Index == 0) {
        empty = Outgoing.Tail->Data;
        Outgoing.RemoveAt(Outgoing.Count - 1);
    }
    if (!BufferSpace::Append(Outgoing, chunk)) {
        delete empty;
        return false;
    }
    OutputCount += n;
    // Later writes go behind the block; when no chunk can be had for them, they try again.
    if (empty)
        BufferSpace::Append(Outgoing, empty);
    else
        AppendOutgoing(*this, BlockSize);
    return true;
}

uint32_t Buffer::TakeOutgoing(uint32_t n, BufferPiece* pieces, uint32_t max, uint32_t& count) {
    uint32_t taken = 0;
    count = 0;
    while (taken < n && count < max && TakenChunks < Outgoing.Count) {
        BufferSpace* chunk = *Outgoing.Get(TakenChunks);
        const uint32_t take = chunk->Index < n - taken ? chunk->Index : n - taken;
        if (take) pieces[count++] = {chunk->Data + chunk->Start, take};
        chunk->Start += take;
        chunk->Index -= take;
        taken += take;
        if (chunk->Index == 0) ++TakenChunks;
    }
    OutputCount -= taken;
    return taken;
}

void Buffer::ReleaseTaken() {
    for (; TakenChunks; --TakenChunks)
        DropFront(*this, Outgoing);
}

void* Buffer::TakeFrontBlock(uint32_t n) {
    if (!Incoming.Count || n == 0) return nullptr;
    BufferSpace* chunk = Incoming.Head->Data;
    if (chunk->Borrowed || chunk->Index != 0 || chunk->Size != n) return nullptr;
    void* block = chunk->Data;
    chunk->Data = nullptr;
    InputCount -= n;
    DropFront(*this, Incoming);
    return block;
}

uint64_t Buffer::Available() const {
    return InputCount;
}

bool Buffer::ReadInto(void* destination, uint32_t n) {
    return Read(destination, n);
}

uint32_t Buffer::Peek(unsigned char* destination, uint32_t n) {
    uint32_t copied = 0;
    for (uint32_t i = 0; copied < n && i < Incoming.Count; ++i) {
        const BufferSpace* chunk = *Incoming.Get(i);
        const uint32_t take = std::min(chunk->Size - chunk->Index, n - copied);
        if (take == 0) continue;
        std::memcpy(destination + copied, chunk->Data + chunk->Index, take);
        copied += take;
    }
    return copied;
}

void* Buffer::TakeBlock(uint32_t n) {
    return TakeFrontBlock(n);
}

int32_t Buffer::SendPieces(const BufferPiece* pieces, uint32_t count) {
    int32_t delivered = 1;
    for (uint32_t i = 0; i < count; ++i)
        if (!SendBlock(pieces[i].Data, pieces[i].Size)) delivered = 0;
    return delivered;
}

bool Buffer::Fill() {
    const uint32_t size = FillSize(*this);
    BufferSpace* chunk = BufferChunks::New(*this, size);
    if (!chunk) return false;
    int32_t got = ReadFromSource(*this, chunk->Data, size);
    if (got < 0) {
        BufferChunks::Drop(*this, chunk);
        return false;
    }
    if (uint32_t(got) < size) chunk = KeepRest(*this, chunk, 0, uint32_t(got));
    if (!BufferSpace::Append(Incoming, chunk)) return false;
    InputCount += static_cast<uint32_t>(got);
    return true;
}

bool Buffer::Flush() {
    bool delivered = true;
    while (Outgoing.Count) {
        BufferSpace* chunk = Outgoing.Head->Data;
        if (delivered && chunk->Index)
            delivered = SendBlock(chunk->Data + chunk->Start, chunk->Index) != 0;
        DropFront(*this, Outgoing);
    }
    OutputCount = 0;
    return delivered;
}

bool Buffer::FlushBytes(uint32_t n) {
    if (n > OutputCount) return Flush();
    OutputCount -= n;
    bool delivered = true;
    while (n > 0) {
        if (!Outgoing.Count) {
            OutputCount = 0;
            return false;
        }
        BufferSpace* chunk = Outgoing.Head->Data;
        if (chunk->Index > n) {
            if (delivered) delivered = SendBlock(chunk->Data + chunk->Start, n) != 0;
            chunk->Start += n;
            chunk->Index -= n;
            return delivered;
        }
        if (chunk->Index) {
            if (delivered) delivered = SendBlock(chunk->Data + chunk->Start, chunk->Index) != 0;
            n -= chunk->Index;
        }
        DropFront(*this, Outgoing);
    }
    return delivered;
}

void Buffer::Requeue(const unsigned char* data, uint32_t count) {
    if (count == 0) return;
    BufferSpace* chunk = BufferSpace::Create(count);
    if (!chunk) return;
    std::memcpy(chunk->Data, data, count);
    if (BufferSpace::Append(Incoming, chunk)) InputCount += count;
}

// Drops queued bytes directly and fills only when the queue is empty, so that
// memory use does not follow n, which often comes from the data itself.
bool Buffer::Skip(uint32_t n) {
    if (n == 0) return false;
    while (n > 0) {
        if (InputCount == 0 && !Fill()) return false;
        uint32_t take = InputCount < n ? InputCount : n;
        Consume(*this, nullptr, take);
        n -= take;
    }
    return true;
}

// Element headers are read through these: the bytes are taken straight from
// the front chunk whenever it holds them all.
Buffer& Buffer::Read16(uint16_t& value) {
    if (BufferSpace* chunk = FrontHolding(*this, 2)) {
        value = Assemble16(chunk->Data + chunk->Index, InputByteOrder);
        Advance(*this, *chunk, 2);
        return *this;
    }
    unsigned char b[2];
    value = ReadBytewise(*this, b, 2) ? Assemble16(b, InputByteOrder) : 0;
    return *this;
}

Buffer& Buffer::Read32(uint32_t& value) {
    if (BufferSpace* chunk = FrontHolding(*this, 4)) {
        value = Assemble32(chunk->Data + chunk->Index, InputByteOrder);
        Advance(*this, *chunk, 4);
        return *this;
    }
    unsigned char b[4];
    value = ReadBytewise(*this, b, 4) ? Assemble32(b, InputByteOrder) : 0;
    return *this;
}

Buffer& Buffer::Write16(uint16_t value) {
    unsigned char b[2];
    Put16(b, value, OutputByteOrder);
    Write(b, 2);
    return *this;
}

Buffer& Buffer::Write32(uint32_t value) {
    unsigned char b[4];
    Put32(b, value, OutputByteOrder);
    Write(b, 4);
    return *this;
}

void ReportBufferShortage(uint32_t bytes) {
    ReportError(1, "Bufferspace: out of memory allocating %d bytes\n", bytes);
}
