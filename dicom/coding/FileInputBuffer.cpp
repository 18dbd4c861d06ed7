// SPDX-License-Identifier: MIT
#include "dicom/coding/FileInputBuffer.h"

#include <sys/stat.h>

#include "dicom/object/MappedBlock.h"

int32_t FileInputBuffer::ReadBlock(void* data, int32_t max) {
    int32_t got = FileBuffer::ReadBlock(data, max);
    // The subtraction stops at 0, since a file that has grown can deliver more than was counted; a
    // wrapped count would make the input look endless.
    if (got > 0) Unread -= uint64_t(got) < Unread ? uint64_t(got) : Unread;
    return got;
}

// The missing bytes are read behind the queued ones first, so that a file that ends early leaves
// the queue as a series of fills would have left it.
bool FileInputBuffer::ReadInto(void* destination, uint32_t n) {
    if (n < DirectReadSize || n <= InputCount || !File || std::feof(File) || std::ferror(File))
        return Read(destination, n);
    auto* out = static_cast<unsigned char*>(destination);
    const uint32_t queued = InputCount, missing = n - queued;
    const uint32_t got = uint32_t(std::fread(out + queued, 1, missing, File));
    Unread -= got < Unread ? got : Unread;
    if (got < missing) {
        Requeue(out + queued, got);
        return false;
    }
    return queued == 0 || Read(out, queued);
}

// The queued bytes are the first of the n: they lie in the file just before the stream's position.
void* FileInputBuffer::Map(uint32_t n) {
    if (n < MapSize || n <= InputCount || !File || std::ferror(File)) return nullptr;
    const long position = std::ftell(File);
    struct stat status;
    if (position < 0 || uint64_t(position) < InputCount || fstat(fileno(File), &status) != 0)
        return nullptr;
    const uint64_t offset = uint64_t(position) - InputCount, behind = n - InputCount;
    if (!S_ISREG(status.st_mode) || uint64_t(status.st_size) < offset + n || behind > Unread)
        return nullptr;
    void* block = MappedBlock::Map(fileno(File), offset, n);
    if (!block) return nullptr;
    if (std::fseek(File, long(behind), SEEK_CUR) != 0) {
        MappedBlock::Release(block);
        return nullptr;
    }
    Unread -= behind;
    if (InputCount) Skip(InputCount);
    return block;
}

uint64_t FileInputBuffer::Available() const {
    return InputCount + Unread;
}

uint32_t FileInputBuffer::Peek(unsigned char* destination, uint32_t n) {
    while (InputCount < n && Fill()) {
    }
    return Buffer::Peek(destination, n);
}

void* FileInputBuffer::TakeBlock(uint32_t n) {
    if (void* block = Map(n)) return block;
    return Buffer::TakeBlock(n);
}
