// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "dicom/object/LargeBlock.h"
#include "dicom/object/MappedBlock.h"

namespace {

// A mapped block holds the file's bytes from any offset; LargeBlock::Release gives it back; no
// more than Limit are alive at once, and a released one makes room again.
TEST(MappedBlock, MapsAnyOffsetUpToTheLimit) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::vector<unsigned char> bytes(3 * 4096 + 100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i % 251);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fflush(file);
    const int descriptor = fileno(file);

    std::vector<void*> blocks;
    for (uint32_t i = 0; i < MappedBlock::Limit; ++i) {
        const uint64_t offset = 4093 + i;
        blocks.push_back(MappedBlock::Map(descriptor, offset, 8000));
        ASSERT_NE(blocks.back(), nullptr);
        EXPECT_EQ(std::memcmp(blocks.back(), bytes.data() + offset, 8000), 0);
    }
    EXPECT_EQ(MappedBlock::Map(descriptor, 0, 100), nullptr);
    LargeBlock::Release(blocks.back());
    blocks.pop_back();
    void* again = MappedBlock::Map(descriptor, 0, 100);
    ASSERT_NE(again, nullptr);
    blocks.push_back(again);
    for (void* block : blocks)
        EXPECT_TRUE(MappedBlock::Release(block));
    int local = 0;
    EXPECT_FALSE(MappedBlock::Release(&local));
    std::fclose(file);
}

} // namespace
