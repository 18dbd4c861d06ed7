// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdio>

#include "dicom/buffer/LinkedBuffer.h"

// A Buffer over an open stdio stream, which the caller opens and closes; the
// FileBuffer never does. Output reaches the file only through Flush or
// FlushBytes.
class FileBuffer : public LinkedBuffer {
public:
    std::FILE* File;

    explicit FileBuffer(std::FILE* file = nullptr) : File(file) {}
    ~FileBuffer() override = default;

    // Up to max bytes from the stream; 0 when this read met the end of the file
    // (the next call returns -1); -1 at the end, on a read error or without a
    // stream.
    int32_t ReadBlock(void* data, int32_t max) override;
    // Writes the n bytes to the stream; 1 when all were written, 0 when not (or
    // without a stream).
    int32_t SendBlock(const void* data, uint32_t n) override;
};
