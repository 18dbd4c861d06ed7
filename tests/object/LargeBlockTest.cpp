// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "dicom/object/LargeBlock.h"
#include "dicom/object/VR.h"

namespace {

constexpr size_t MiB = 1u << 20;

bool Holds(const void* block, uint8_t byte, size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != byte) return false;
    return true;
}

// A block released is kept and handed out again, its pages as they were (not cleared afresh),
// for a request it fits; a VR that owns one gives it back when it goes.
TEST(LargeBlock, ReleasedBlockIsReusedForTheNextRequestThatFits) {
    void* first = LargeBlock::Allocate(3 * MiB);
    ASSERT_NE(first, nullptr);
    std::memset(first, 0x5A, 3 * MiB);
    LargeBlock::Release(first);
    EXPECT_GE(LargeBlock::KeptBytes(), 3 * MiB);
    size_t capacity = 0;
    void* again = LargeBlock::Allocate(3 * MiB - 10, 0, capacity);
    ASSERT_EQ(again, first);
    EXPECT_TRUE(Holds(again, 0x5A, 3 * MiB));
    EXPECT_GE(capacity, 3 * MiB);
    EXPECT_EQ(LargeBlock::KeptBytes(), 0u);

    delete new VR(0x7FE0, 0x0010, 3 * MiB, again, 1);
    EXPECT_GE(LargeBlock::KeptBytes(), 3 * MiB);
    again = LargeBlock::Allocate(3 * MiB);
    EXPECT_EQ(again, first);
    LargeBlock::Release(again);
}

// What is kept never passes the largest block handed out so far; small blocks are not kept, and
// a kept block much larger than a request is taken only where the request welcomes it.
TEST(LargeBlock, KeptMemoryIsBounded) {
    std::vector<void*> blocks;
    for (int i = 0; i < 6; ++i)
        blocks.push_back(LargeBlock::Allocate(4 * MiB));
    size_t largest = 0;
    for (void* block : blocks) {
        size_t capacity = 0;
        void* probe = LargeBlock::Allocate(4 * MiB, 0, capacity);
        largest = std::max(largest, capacity);
        LargeBlock::Release(probe);
        LargeBlock::Release(block);
    }
    EXPECT_GT(LargeBlock::KeptBytes(), 0u);
    EXPECT_LE(LargeBlock::KeptBytes(), largest);
    LargeBlock::Release(LargeBlock::Allocate(MiB));
    EXPECT_LE(LargeBlock::KeptBytes(), largest);

    size_t capacity = 0;
    void* kept = LargeBlock::Allocate(4 * MiB, 0, capacity);
    ASSERT_EQ(LargeBlock::KeptBytes(), 0u);
    void* bigger = LargeBlock::Allocate(16 * MiB);
    LargeBlock::Release(bigger);
    LargeBlock::Release(kept); // beyond the bound now: freed
    const size_t held = LargeBlock::KeptBytes();
    ASSERT_GE(held, 16 * MiB);
    ASSERT_LE(held, 20 * MiB);

    void* small = LargeBlock::Allocate(2 * MiB);
    EXPECT_EQ(LargeBlock::KeptBytes(), held); // 16 MiB is too much for 2 MiB
    void* welcomed = LargeBlock::Allocate(2 * MiB, 20 * MiB, capacity);
    EXPECT_EQ(welcomed, bigger);
    EXPECT_LT(LargeBlock::KeptBytes(), held);
    LargeBlock::Release(small);
    LargeBlock::Release(welcomed);
}

// Giving the kept blocks back (what an idle server does) frees every one of them.
TEST(LargeBlock, ReleasingTheKeptBlocksFreesThemAll) {
    void* large = LargeBlock::Allocate(12 * MiB); // what is kept stays below the largest block
    void* first = LargeBlock::Allocate(3 * MiB);
    void* second = LargeBlock::Allocate(5 * MiB);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::free(large);
    LargeBlock::Release(second);
    LargeBlock::Release(first);
    ASSERT_GE(LargeBlock::KeptBytes(), 8 * MiB);
    LargeBlock::ReleaseKept();
    EXPECT_EQ(LargeBlock::KeptBytes(), 0u);
}

} // namespace
