#include "dicom/coding/FileInputBuffer.h"

int32_t FileInputBuffer::ReadBlock(void* data, int32_t max) {
    int32_t got = FileBuffer::ReadBlock(data, max);
    if (got > 0) Unread -= uint64_t(got) < Unread ? uint64_t(got) : Unread;
    return got;
}

namespace {

uint64_t UnreadFileBytes(Buffer& buffer) {
    auto* file = dynamic_cast<FileInputBuffer*>(&buffer);
    return file ? file->Unread : 0;
}

} // namespace

bool MoreInput(Buffer& buffer) {
    return buffer.InputCount != 0 || UnreadFileBytes(buffer) != 0;
}

bool InputHolds(Buffer& buffer, uint64_t n) {
    return n <= buffer.InputCount || n - buffer.InputCount <= UnreadFileBytes(buffer);
}
