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
    // Bytes from the stream's position to the end of the file not yet read.
    uint64_t Unread;

    FileInputBuffer(std::FILE* file, uint64_t unread) : FileBuffer(file), Unread(unread) {}

    int32_t ReadBlock(void* data, int32_t max) override;
};

// Whether a parse input has at least one more byte: one queued, or one still in the file behind a
// FileInputBuffer. Any other buffer holds exactly what it has queued.
bool MoreInput(Buffer& buffer);

// Whether n more bytes can be read from a parse input.
bool InputHolds(Buffer& buffer, uint64_t n);
