// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdio>

#include "dicom/buffer/Buffer.h"
#include "dicom/buffer/FileBuffer.h"

// A FileBuffer that counts the bytes of its file still to come. A parse can then read the file as
// it goes, so that a value travels from the file straight into its element, and still refuse a
// length that runs past the end of the file before anything is allocated for it.
class FileInputBuffer : public FileBuffer {
public:
    // From this many bytes on, a read takes the bytes missing from the queue from the file in one
    // request instead of in fill-size steps.
    static constexpr uint32_t DirectReadSize = 1 << 20;

    // Bytes from the stream's position to the end of the file not yet read.
    uint64_t Unread;

    FileInputBuffer(std::FILE* file, uint64_t unread) : FileBuffer(file), Unread(unread) {}

    int32_t ReadBlock(void* data, int32_t max) override;

    // From this many bytes on, a value is mapped from the file (MappedBlock) rather than read.
    static constexpr uint32_t MapSize = 1 << 20;

    // Reads n bytes as Buffer::Read does, with the same result; when the file ends first,
    // whatever came from it stays queued behind the bytes queued before.
    bool ReadDirect(void* destination, uint32_t n);
    // The next n bytes (at least MapSize, more than are queued, all of them in the file) as a
    // MappedBlock, and read past; null, with nothing read, when they cannot be mapped.
    void* MapDirect(uint32_t n);
};

// Whether a parse input has at least one more byte: one queued, or one still in the file behind a
// FileInputBuffer. Any other buffer holds exactly what it has queued.
bool MoreInput(Buffer& buffer);

// Whether n more bytes can be read from a parse input.
bool InputHolds(Buffer& buffer, uint64_t n);

// Reads n bytes from a parse input as Buffer::Read does; from a FileInputBuffer, a large read goes
// straight from the file into the destination.
bool ReadInput(Buffer& buffer, void* destination, uint32_t n);

// The next n bytes of a parse input as a MappedBlock when it is a FileInputBuffer that can map
// them (FileInputBuffer::MapDirect), else null and nothing read.
void* MapInput(Buffer& buffer, uint32_t n);

// The bytes a parse input still holds: those queued and those still in the file.
uint64_t AvailableInput(Buffer& buffer);

// Copies up to n of the next bytes of a parse input without reading them; returns their number
// (fewer than n only where the input ends).
uint32_t PeekInput(Buffer& buffer, unsigned char* destination, uint32_t n);
