// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "dicom/buffer/Buffer.h"

// A Buffer whose source and sink is another Buffer, the link (not owned).
//
// A Fill moves exactly min(BlockSize, 10240) bytes out of the link (blocking on
// the link's own source until they are there). Each block handed to SendBlock
// is written into the link and the link is flushed at once, so that whatever the
// link had queued before goes out ahead of it.
class LinkedBuffer : public Buffer {
public:
    Buffer* Link = nullptr;

    LinkedBuffer() = default;
    ~LinkedBuffer() override = default;

    // max bytes read from the link, or -1 when it cannot deliver them all (or
    // there is no link).
    int32_t ReadBlock(void* data, int32_t max) override;
    // 1 after the bytes went into the link and its flush delivered them; 0 when
    // not (or without a link).
    int32_t SendBlock(const void* data, uint32_t n) override;
};
