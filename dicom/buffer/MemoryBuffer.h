// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/buffer/LinkedBuffer.h"

// A Buffer that presents a block of memory for reading, without copying it: the
// block is queued as one borrowed chunk, and a read past its end fails. Bytes
// written into it are dropped at the next flush, which reports them undelivered.
class MemoryBuffer : public LinkedBuffer {
public:
    // Set when the block (from std::malloc) is freed with the MemoryBuffer.
    int32_t OwnsData;

    // Reads integers in inputByteOrder; OutputByteOrder stays LittleEndian.
    MemoryBuffer(void* data, uint32_t length, int32_t ownsData, int32_t inputByteOrder);
    ~MemoryBuffer() override;

    // -1 always: the block is read only through its queued chunk, so a read
    // past its end finds the source at its end.
    int32_t ReadBlock(void* data, int32_t max) override;
    // Discards the bytes; returns 0.
    int32_t SendBlock(const void* data, uint32_t n) override;

private:
    void* Memory;
};
