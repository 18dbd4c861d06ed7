// SPDX-License-Identifier: MIT
#include "dicom/buffer/MemoryBuffer.h"

#include <cstdlib>

MemoryBuffer::MemoryBuffer(void* data, uint32_t length, int32_t ownsData, int32_t inputByteOrder)
    : OwnsData(ownsData), Memory(data) {
    InputByteOrder = inputByteOrder;
    BufferSpace* chunk = BufferSpace::Borrow(data, length);
    // InputCount is set only once the chunk is queued, so after a shortage the buffer reads as
    // empty.
    if (chunk && BufferSpace::Append(Incoming, chunk)) InputCount = length;
}

MemoryBuffer::~MemoryBuffer() {
    // The borrowed chunk is still queued here, but its destruction leaves Data alone.
    if (OwnsData) std::free(Memory);
}

int32_t MemoryBuffer::ReadBlock(void*, int32_t) {
    return -1;
}

int32_t MemoryBuffer::SendBlock(const void*, uint32_t) {
    return 0;
}
