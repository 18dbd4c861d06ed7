// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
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

// Blocks live at once are all kept when they go back, and serve as many at once again (a
// gateway's next crowd of clients); what is kept and live never passes the most that was live
// at once; small blocks are not kept, and a kept block much larger than a request is taken only
// where the request welcomes it.
TEST(LargeBlock, KeptMemoryIsBounded) {
    LargeBlock::ReleaseKept(); // what earlier tests held at once no longer counts
    std::vector<void*> blocks;
    size_t crowd = 0, capacity = 0;
    for (int i = 0; i < 6; ++i) {
        blocks.push_back(LargeBlock::Allocate(4 * MiB, 0, capacity));
        crowd += capacity;
    }
    for (void* block : blocks)
        LargeBlock::Release(block);
    EXPECT_EQ(LargeBlock::KeptBytes(), crowd);
    std::vector<void*> again;
    for (int i = 0; i < 6; ++i)
        again.push_back(LargeBlock::Allocate(4 * MiB));
    EXPECT_EQ(LargeBlock::KeptBytes(), 0u);
    EXPECT_TRUE(std::is_permutation(again.begin(), again.end(), blocks.begin()));
    for (void* block : again)
        LargeBlock::Release(block);

    LargeBlock::Release(LargeBlock::Allocate(32 * MiB)); // kept, it would pass the most held
    EXPECT_EQ(LargeBlock::KeptBytes(), crowd);
    LargeBlock::Release(LargeBlock::Allocate(MiB));
    EXPECT_EQ(LargeBlock::KeptBytes(), crowd);

    LargeBlock::ReleaseKept();
    void* bigger = LargeBlock::Allocate(16 * MiB);
    LargeBlock::Release(bigger);
    const size_t held = LargeBlock::KeptBytes();
    ASSERT_GE(held, 16 * MiB);
    ASSERT_LE(held, 20 * MiB);
    void* small = LargeBlock::Allocate(2 * MiB);
    EXPECT_EQ(LargeBlock::KeptBytes(), held); // 16 MiB is too much for 2 MiB
    void* welcomed = LargeBlock::Allocate(2 * MiB, 20 * MiB, capacity);
    EXPECT_EQ(welcomed, bigger);
    EXPECT_EQ(LargeBlock::KeptBytes(), 0u);
    LargeBlock::Release(small);
    LargeBlock::Release(welcomed);
}

// Giving the kept blocks back (what an idle server does) frees every one of them; while work goes
// on, those kept for a given time are freed.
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
    LargeBlock::ReleaseKeptFor(3600); // kept only now: not yet
    EXPECT_GE(LargeBlock::KeptBytes(), 8 * MiB);
    LargeBlock::ReleaseKeptFor(0);
    EXPECT_EQ(LargeBlock::KeptBytes(), 0u);
    LargeBlock::Release(LargeBlock::Allocate(3 * MiB));
    ASSERT_GE(LargeBlock::KeptBytes(), 3 * MiB);
    LargeBlock::ReleaseKept();
    EXPECT_EQ(LargeBlock::KeptBytes(), 0u);
}

} // namespace
