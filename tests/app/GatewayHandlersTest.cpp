// SPDX-License-Identifier: MIT
// The gateway's bounded set of connection handlers: who gets a slot, who is cut for whom, and
// who is refused.

#include <gtest/gtest.h>

#include <unistd.h>

#include "app/GatewayHandlers.h"
#include "support/RawConnection.h"

namespace {

// A connection as a pair of connected sockets: Ours is what the gateway holds, Peer the far end.
struct Pair {
    int Ours = -1;
    int Peer = -1;
    Pair() {
        int ends[2];
        if (!ConnectedPair(ends)) return;
        Ours = ends[0];
        Peer = ends[1];
    }
    ~Pair() {
        close(Ours);
        close(Peer);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    // The gateway's end was cut: the handler's read of it ends at once.
    bool Cut() const {
        char byte;
        return ReadableWithin(Ours, 0) && read(Ours, &byte, 1) == 0;
    }
};

TEST(GatewayHandlers, TheOldestWaitingConnectionMakesRoomAndAssociatedOnesAreKept) {
    GatewayHandlers handlers(2);
    Pair first, second, third, fourth;
    const uint64_t a = handlers.Admit(first.Ours);
    const uint64_t b = handlers.Admit(second.Ours);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    handlers.Associated(b);
    // Full: the oldest connection still waiting for its request gives way.
    const uint64_t c = handlers.Admit(third.Ours);
    ASSERT_NE(c, 0u);
    EXPECT_TRUE(first.Cut());
    EXPECT_FALSE(second.Cut());
    EXPECT_EQ(handlers.Live(), 2u);
    // The cut handler ends later; its slot was given up already.
    handlers.Leave(a);
    EXPECT_EQ(handlers.Live(), 2u);
    handlers.Associated(c);
    // Every slot holds an association: the newcomer is refused.
    EXPECT_EQ(handlers.Admit(fourth.Ours), 0u);
    EXPECT_FALSE(third.Cut());
    handlers.Leave(b);
    EXPECT_EQ(handlers.Live(), 1u);
    EXPECT_NE(handlers.Admit(fourth.Ours), 0u);
}

TEST(GatewayHandlers, StarvationCutsTheOldestWaitingConnectionOnly) {
    GatewayHandlers handlers(4);
    Pair first, second;
    const uint64_t a = handlers.Admit(first.Ours);
    handlers.Associated(a);
    EXPECT_FALSE(handlers.CutOldestWaiting());
    handlers.Admit(second.Ours);
    EXPECT_TRUE(handlers.CutOldestWaiting());
    EXPECT_TRUE(second.Cut());
    EXPECT_FALSE(first.Cut());
    EXPECT_EQ(handlers.Live(), 1u);
}

} // namespace
