// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/object/Array.h"
#include "dicom/object/ByteOrder.h"

// The block size of a Buffer at rest: its first outgoing chunk, the chunk after one that filled.
constexpr uint32_t DefaultBlockSize = 32600;

// One chunk of a Buffer's queues.
//
// Outgoing chunk: Size is the capacity of Data, Index the bytes written and not
// yet handed on, which begin at Data + Start (a partial FlushBytes advances
// Start instead of moving the rest to the front).
// Incoming chunk: Size is the number of valid bytes, Index the bytes consumed.
// A Borrowed chunk never frees Data (it belongs to someone else).
class BufferSpace {
public:
    uint32_t Size = 0;
    uint32_t Index = 0;
    uint32_t Start = 0;
    int32_t Borrowed = 0;
    unsigned char* Data = nullptr;

    BufferSpace() = default;
    BufferSpace(const BufferSpace&) = delete;
    BufferSpace& operator=(const BufferSpace&) = delete;
    ~BufferSpace();

    // A chunk owning size bytes (no storage and a null Data for 0), or null
    // after reporting that memory ran out.
    static BufferSpace* Create(uint32_t size);
    // A chunk owning block, size bytes from std::malloc's family or a MappedBlock, or null after
    // reporting (a null block is a shortage of size bytes; the block is given back with
    // LargeBlock::Release when no chunk can be had).
    static BufferSpace* Adopt(void* block, uint32_t size);
    // A borrowed chunk presenting size bytes at data, or null after reporting.
    static BufferSpace* Borrow(void* data, uint32_t size);
    // Appends chunk to queue; when no node can be had, reports it, destroys the
    // chunk and returns false.
    static bool Append(Array<BufferSpace*>& queue, BufferSpace* chunk);
};

// Bytes handed to the sink as one of several pieces of one delivery.
struct BufferPiece {
    const void* Data;
    uint32_t Size;
};

// The byte stream every coder works through: a queue of received chunks not yet
// read, a queue of written chunks not yet sent, and a byte order per direction
// for the 16- and 32-bit integer operations.
//
// A derived class supplies the source (ReadBlock) and the sink (SendBlock).
// Nothing is sent before Flush or FlushBytes, and destroying a Buffer drops
// whatever was written and not flushed.
class Buffer {
public:
    // Capacity of the first chunk of an empty outgoing queue and of the chunk
    // after a write that filled one; also the size Fill asks of ReadBlock
    // (capped at 10240).
    uint32_t BlockSize = DefaultBlockSize;
    int32_t InputByteOrder = LittleEndian;
    int32_t OutputByteOrder = LittleEndian;
    uint32_t InputCount = 0;  // bytes in Incoming not yet read
    uint32_t OutputCount = 0; // bytes in Outgoing not yet handed to SendBlock
    Array<BufferSpace*> Incoming;
    Array<BufferSpace*> Outgoing;

    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    virtual ~Buffer();

    // Puts between 1 and max bytes into data and returns their number; 0 when
    // nothing is available yet (the caller asks again at once); -1 at the end
    // of the data or on error.
    virtual int32_t ReadBlock(void* data, int32_t max) = 0;
    // Delivers n bytes to the sink: non-zero when they were delivered, 0 when not.
    virtual int32_t SendBlock(const void* data, uint32_t n) = 0;
    // Delivers the pieces in order, as one block made of them would be delivered. The default
    // hands each piece to SendBlock; 1 when every one of them returned non-zero.
    virtual int32_t SendPieces(const BufferPiece* pieces, uint32_t count);

    // True when n bytes were copied out; false when n is 0 or the source ended
    // first, in which case every byte received stays queued for a shorter read.
    bool Read(void* destination, uint32_t n);
    // Queues n bytes for sending; false only when memory ran out.
    bool Write(const void* source, uint32_t n);
    // Queues the n bytes of block (as BufferSpace::Adopt takes it) for sending without copying
    // them: the Buffer takes the block over and frees it once it is handed on (or dropped). False
    // when memory for the chunk ran out; the block is freed then as well.
    bool WriteBlock(void* block, uint32_t n);
    // Takes up to n queued outgoing bytes, in order, as at most max pieces (count set to their
    // number) that stay valid until ReleaseTaken, and returns the bytes taken. The bytes count
    // as handed on: OutputCount drops by them. Nothing else may change Outgoing before
    // ReleaseTaken.
    uint32_t TakeOutgoing(uint32_t n, BufferPiece* pieces, uint32_t max, uint32_t& count);
    // Frees the outgoing chunks whose bytes TakeOutgoing took completely.
    void ReleaseTaken();
    // When the front chunk of Incoming holds exactly n unread bytes from its start (and owns
    // them), takes its block out of the queue and returns it: the caller owns it (std::free) and
    // the n bytes count as read. Else null, and nothing changes.
    void* TakeFrontBlock(uint32_t n);
    // Adds one block from ReadBlock to Incoming; false at the end of the data
    // (or when memory ran out).
    bool Fill();
    // Hands every queued outgoing byte to SendBlock and empties the queue; false
    // when a block was not delivered (what followed it is dropped unsent).
    bool Flush();
    // Hands exactly n queued outgoing bytes on and keeps the rest; n beyond
    // OutputCount flushes everything. False when the queue ran out first or a
    // block was not delivered; the n bytes are taken from the queue either way,
    // and none is sent after a failed block.
    bool FlushBytes(uint32_t n);
    // Reads and drops n bytes: true when they were there; false when n is 0 or
    // the source ended first (what was there is dropped as well). Memory use
    // does not grow with n.
    bool Skip(uint32_t n);
    // Queues count bytes that arrived into a caller's area before the source
    // ended, so that they stay readable as if fills had brought them.
    void Requeue(const unsigned char* data, uint32_t count);

    // What a parse asks of its input. The defaults are those of an input that holds exactly
    // what it has queued, such as a received message; a file's input (FileInputBuffer) adds
    // the bytes still in the file.
    //
    // The bytes that can still be read.
    virtual uint64_t Available() const;
    // Whether n more bytes can be read.
    bool Holds(uint64_t n) const { return n <= Available(); }
    // Reads n bytes as Read does, with the same result.
    virtual bool ReadInto(void* destination, uint32_t n);
    // Copies up to n of the next bytes without reading them; returns their number (fewer than
    // n only where the input ends).
    virtual uint32_t Peek(unsigned char* destination, uint32_t n);
    // The next n bytes as a block of their own, read past, that LargeBlock::Release gives back:
    // the front chunk when it holds exactly them (TakeFrontBlock). Null, with nothing read, when
    // the input offers none.
    virtual void* TakeBlock(uint32_t n);

    // Integers in InputByteOrder / OutputByteOrder. A value that could not be
    // read completely is 0.
    Buffer& Read16(uint16_t& value);
    Buffer& Read32(uint32_t& value);
    Buffer& Write16(uint16_t value);
    Buffer& Write32(uint32_t value);

private:
    friend struct BufferChunks;

    // Chunks at the front of Outgoing that TakeOutgoing has taken completely.
    uint32_t TakenChunks = 0;
    // A used chunk of each of the two common sizes (a full fill, a DefaultBlockSize block), kept
    // for the next chunk of that size: a short message then costs no chunk of its own.
    BufferSpace* SpareFill = nullptr;
    BufferSpace* SpareBlock = nullptr;
};

// Memory for a buffer's chunks or the bytes gathered into them that could not be had: the
// out-of-memory report (level 1) for bytes.
void ReportBufferShortage(uint32_t bytes);
