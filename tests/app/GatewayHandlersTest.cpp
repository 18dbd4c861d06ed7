// SPDX-License-Identifier: MIT
// The gateway's bounded set of connection handlers: who gets a slot, who gives way for whom,
// and who is refused, on a clock of the test's own.

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <vector>

#include "app/GatewayHandlers.h"
#include "dicom/net/PDUTypes.h"
#include "support/RawConnection.h"

namespace {

int64_t Clock = 0;
int64_t TestClock() {
    return Clock;
}

constexpr int64_t Second = 1000;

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

    // The gateway's end was cut: the peer got an A-ABORT and then the end of the connection.
    bool Aborted() const {
        uint8_t got[16];
        if (!ReadableWithin(Peer, 0)) return false;
        const ssize_t n = ReceiveNow(Peer, got, sizeof got);
        return n == 10 && got[0] == PDUType::Abort && ReceiveNow(Peer, got, 1) == 0;
    }
};

// A handler set on the test's clock, and the connections it was given.
struct Gateway {
    GatewayHandlers Handlers;
    std::vector<std::unique_ptr<Pair>> Pairs;
    std::vector<uint64_t> Slots;

    explicit Gateway(uint32_t limit) : Handlers(limit, TestClock) { Clock = 100 * Second; }

    // Admits a new connection from address; its index, the slot in Slots (0 when refused).
    size_t Connect(uint32_t address = 1) {
        Pairs.push_back(std::make_unique<Pair>());
        Slots.push_back(Handlers.Admit(Pairs.back()->Ours, address));
        return Slots.size() - 1;
    }
    ConnectionWatch& Watch(size_t i) { return *Handlers.Watch(Slots[i]); }
    // The association request came, and the handler waits for the first message.
    void Associate(size_t i) {
        Watch(i).Arrived(100, Clock);
        Watch(i).MessageRead();
        Watch(i).AwaitMessage(Clock);
    }
    bool Aborted(size_t i) const { return Pairs[i]->Aborted(); }
};

TEST(GatewayHandlers, ConnectionsThatSentNothingGiveWayOldestFirst) {
    Gateway gateway(3);
    const size_t silent = gateway.Connect();
    Clock += Second;
    const size_t piece = gateway.Connect();
    gateway.Watch(piece).Arrived(20, Clock);
    const size_t queued = gateway.Connect();
    // Sent but not yet read by its handler: it counts as sent.
    ASSERT_EQ(write(gateway.Pairs[queued]->Peer, "x", 1), 1);
    Clock += Second;
    const size_t newcomer = gateway.Connect();
    ASSERT_NE(gateway.Slots[newcomer], 0u);
    EXPECT_TRUE(gateway.Aborted(silent));
    // The newcomer is the only one that sent nothing: it gives way to the next.
    ASSERT_NE(gateway.Slots[gateway.Connect()], 0u);
    EXPECT_TRUE(gateway.Aborted(newcomer));
    gateway.Watch(newcomer + 1).Arrived(1, Clock);
    // A request arriving in pieces, or waiting to be read, keeps its slot within the idle time.
    Clock += 7 * Second;
    EXPECT_EQ(gateway.Slots[gateway.Connect()], 0u);
    EXPECT_FALSE(gateway.Aborted(piece));
    EXPECT_FALSE(gateway.Aborted(queued));
    EXPECT_EQ(gateway.Handlers.Live(), 3u);
    // The cut handler leaves later; its slot was free already.
    gateway.Handlers.Leave(gateway.Slots[silent]);
    EXPECT_EQ(gateway.Handlers.Live(), 3u);
    gateway.Handlers.Leave(gateway.Slots[piece]);
    EXPECT_EQ(gateway.Handlers.Live(), 2u);
    EXPECT_NE(gateway.Slots[gateway.Connect()], 0u);
}

TEST(GatewayHandlers, IdleAndSlowAssociationsGiveWayIdleLongestFirstOthersNever) {
    Gateway gateway(5);
    // Five addresses: none holds more than half of the slots.
    const size_t idle = gateway.Connect(1), slow = gateway.Connect(2), working = gateway.Connect(3),
                 fast = gateway.Connect(4), recent = gateway.Connect(5);
    for (size_t i = 0; i < 5; ++i)
        gateway.Associate(i);
    gateway.Watch(working).Arrived(100, Clock);
    gateway.Watch(working).MessageRead();
    // For 65 s: one message trickles at 7 bytes every 5 s, one comes at 1 MiB a second, one
    // client sends a C-ECHO every 5 s.
    for (int i = 0; i < 13; ++i) {
        Clock += 5 * Second;
        gateway.Watch(slow).Arrived(7, Clock);
        gateway.Watch(fast).Arrived(5 << 20, Clock);
        gateway.Watch(recent).Arrived(80, Clock);
        gateway.Watch(recent).MessageRead();
        gateway.Watch(recent).AwaitMessage(Clock);
    }
    Clock += Second;
    for (const size_t givesWay : {idle, slow}) {
        const size_t newcomer = gateway.Connect(6);
        ASSERT_NE(gateway.Slots[newcomer], 0u) << givesWay;
        gateway.Associate(newcomer);
        EXPECT_TRUE(gateway.Aborted(givesWay)) << givesWay;
    }
    EXPECT_EQ(gateway.Slots[gateway.Connect(6)], 0u);
    for (const size_t kept : {working, fast, recent})
        EXPECT_FALSE(gateway.Aborted(kept)) << kept;
    // Its handler may no longer carry on with what came on a cut connection.
    EXPECT_FALSE(gateway.Watch(idle).MessageRead());
    EXPECT_TRUE(gateway.Watch(working).MessageRead());
}

TEST(GatewayHandlers, OneAddressOverHalfTheSlotsGivesWayBetweenMessages) {
    Gateway gateway(4);
    const uint32_t crowd = 7, other = 8, third = 9;
    const size_t early = gateway.Connect(crowd), busy = gateway.Connect(crowd),
                 late = gateway.Connect(crowd), alone = gateway.Connect(other);
    for (size_t i = 0; i < 4; ++i)
        gateway.Associate(i);
    Clock += 3 * Second;
    gateway.Watch(alone).Arrived(80, Clock);
    gateway.Watch(busy).Arrived(1 << 20, Clock);
    gateway.Watch(late).Arrived(80, Clock - Second);
    gateway.Watch(late).MessageRead();
    gateway.Watch(late).AwaitMessage(Clock - Second);
    // Nobody is idle: the crowd's connection idle longest between messages gives way, not the
    // one in the middle of a message.
    const size_t first = gateway.Connect(third);
    ASSERT_NE(gateway.Slots[first], 0u);
    gateway.Associate(first);
    EXPECT_TRUE(gateway.Aborted(early));
    EXPECT_FALSE(gateway.Aborted(busy));
    // Half of the slots is no crowd; nor does an address give way to itself.
    EXPECT_EQ(gateway.Slots[gateway.Connect(third)], 0u);
    EXPECT_EQ(gateway.Slots[gateway.Connect(crowd)], 0u);
    EXPECT_FALSE(gateway.Aborted(late));
    EXPECT_FALSE(gateway.Aborted(alone));
}

// A spent budget of requests being read ends, one at a time and idle longest first, the
// requests stalled in the middle (idle 10 s, or below the floor), though slots are free; never
// one that comes at speed or just came, nor a connection between messages or one that sent
// nothing (they hold none of the budget).
TEST(GatewayHandlers, SpentBudgetEndsStalledRequestsOnly) {
    Gateway gateway(8);
    const size_t stalled = gateway.Connect(), slow = gateway.Connect(), fast = gateway.Connect(),
                 fresh = gateway.Connect(), silent = gateway.Connect(), between = gateway.Connect();
    gateway.Associate(between);
    gateway.Watch(stalled).Arrived(1000000, Clock);
    // For 65 s: one request trickles at 7 bytes every 5 s, one comes at 1 MiB a second.
    for (int i = 0; i < 13; ++i) {
        Clock += 5 * Second;
        gateway.Watch(slow).Arrived(7, Clock);
        gateway.Watch(fast).Arrived(5 << 20, Clock);
    }
    gateway.Watch(fresh).Arrived(1000000, Clock);
    Clock += Second;
    for (const size_t givesWay : {stalled, slow}) {
        EXPECT_TRUE(gateway.Handlers.MakeRoomForRequest()) << givesWay;
        EXPECT_TRUE(gateway.Aborted(givesWay)) << givesWay;
    }
    EXPECT_FALSE(gateway.Handlers.MakeRoomForRequest());
    for (const size_t kept : {fast, fresh, silent, between})
        EXPECT_FALSE(gateway.Aborted(kept)) << kept;
    EXPECT_EQ(gateway.Handlers.Live(), 4u);
}

TEST(GatewayHandlers, ShortDescriptorsEndOnlyWhoGivesWayForAnyone) {
    Gateway gateway(4);
    const size_t crowd = gateway.Connect(), silent = gateway.Connect();
    gateway.Associate(crowd);
    gateway.Connect();
    gateway.Associate(crowd + 2);
    EXPECT_TRUE(gateway.Handlers.MakeRoom());
    EXPECT_TRUE(gateway.Aborted(silent));
    // One address holds every other slot, but without a newcomer nobody asks for room.
    EXPECT_FALSE(gateway.Handlers.MakeRoom());
    EXPECT_EQ(gateway.Handlers.Live(), 2u);
}

} // namespace
