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

    // The bytes queued and those still in the file.
    uint64_t Available() const override;
    // A large read (DirectReadSize or more) takes the bytes missing from the queue from the file
    // straight into the destination; when the file ends first, whatever came from it stays
    // queued behind the bytes queued before.
    bool ReadInto(void* destination, uint32_t n) override;
    // Fills from the file until n bytes are queued (or the file ends), then copies them.
    uint32_t Peek(unsigned char* destination, uint32_t n) override;
    // The next n bytes (at least MapSize, more than are queued, all of them in the file) as a
    // MappedBlock; otherwise the front chunk as Buffer::TakeBlock gives it.
    void* TakeBlock(uint32_t n) override;

private:
    // The next n bytes as a MappedBlock, and read past; null, with nothing read, when they
    // cannot be mapped.
    void* Map(uint32_t n);
};
