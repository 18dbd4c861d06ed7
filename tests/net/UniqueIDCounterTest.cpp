// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "dicom/net/AssociationItems.h"
#include "dicom/net/UniqueIDCounter.h"

namespace {

// Sets the shared UniqueIDCounter to a chosen start, draws IDs from it directly or by building
// presentation contexts, then checks the IDs and usually the counter left behind. Each test sets
// its own start, since the counter is global state.
TEST(UniqueIDCounter, OddIDsSkipEvenValues) {
    struct Case {
        int32_t Counter;
        int32_t ID;
    } cases[] = {{10, 11}, {7, 7}, {0x7FFFFFFE, 0x7FFFFFFF}};
    for (const Case& c : cases) {
        UniqueIDCounter = c.Counter;
        EXPECT_EQ(NextOddUniqueID(), c.ID) << c.Counter;
        // The sum is done unsigned, because 0x7FFFFFFF + 1 would overflow a signed int; the
        // counter wraps to the lowest int32_t.
        EXPECT_EQ(UniqueIDCounter.load(), int32_t(uint32_t(c.ID) + 1)) << c.Counter;
    }
}

TEST(UniqueIDCounter, ContextsTakeTheirIDsFromIt) {
    // The proposal draws odd 0x1FF and keeps its low byte, 0xFF; the answer draws 0x200, giving
    // 0x00. A copy draws nothing.
    UniqueIDCounter = 0x1FE;
    PresentationContext proposal;
    EXPECT_EQ(proposal.PresentationContextID, 0xFF);
    EXPECT_EQ(UniqueIDCounter.load(), 0x200);
    PresentationContextAccept answer;
    EXPECT_EQ(answer.PresentationContextID, 0x00);
    EXPECT_EQ(UniqueIDCounter.load(), 0x201);
    PresentationContext copy(proposal);
    EXPECT_EQ(copy.PresentationContextID, 0xFF);
    EXPECT_EQ(UniqueIDCounter.load(), 0x201);
}

TEST(UniqueIDCounter, ThreadsNeverShareAnID) {
    UniqueIDCounter = 1;
    constexpr int Threads = 4;
    constexpr int PerThread = 5000;
    std::vector<std::vector<int32_t>> taken(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&taken, t] {
            for (int i = 0; i < PerThread; ++i)
                taken[t].push_back(i % 2 ? NextUniqueID() : NextOddUniqueID());
        });
    for (std::thread& thread : threads)
        thread.join();
    std::vector<int32_t> all;
    for (const auto& ids : taken)
        all.insert(all.end(), ids.begin(), ids.end());
    // Sorting puts equal IDs side by side for adjacent_find.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

} // namespace
