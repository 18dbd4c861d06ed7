// SPDX-License-Identifier: MIT
#include "dicom/buffer/FileBuffer.h"

int32_t FileBuffer::ReadBlock(void* data, int32_t max) {
    // A stream in error would otherwise answer "nothing yet" for ever.
    if (!File || std::feof(File) || std::ferror(File)) return -1;
    return static_cast<int32_t>(std::fread(data, 1, static_cast<size_t>(max), File));
}

int32_t FileBuffer::SendBlock(const void* data, uint32_t n) {
    if (!File) return 0;
    return std::fwrite(data, 1, n, File) == n ? 1 : 0;
}
