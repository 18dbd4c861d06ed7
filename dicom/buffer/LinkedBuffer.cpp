// SPDX-License-Identifier: MIT
#include "dicom/buffer/LinkedBuffer.h"

int32_t LinkedBuffer::ReadBlock(void* data, int32_t max) {
    if (!Link) return -1;
    // When the link ends early, the bytes it did receive stay queued there, readable by a smaller
    // request.
    return Link->Read(data, static_cast<uint32_t>(max)) ? max : -1;
}

int32_t LinkedBuffer::SendBlock(const void* data, uint32_t n) {
    if (!Link) return 0;
    if (!Link->Write(data, n)) return 0;
    return Link->Flush() ? 1 : 0;
}
