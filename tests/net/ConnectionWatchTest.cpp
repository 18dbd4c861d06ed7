// SPDX-License-Identifier: MIT
// What a connection's watch tells of its reads: the floor of a message in progress, and the
// cut that only a reader waiting for its peer takes.

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "dicom/net/ConnectionWatch.h"
#include "support/RawConnection.h"

namespace {

constexpr int64_t Start = 100000;

struct Arrival {
    int64_t At;
    uint32_t Bytes;
};

struct FloorCase {
    const char* Name;
    std::vector<Arrival> Arrivals;
    int64_t JudgedAt;
    bool Below;
};

// A floor of 1000 bytes a second, in spans of one second, from a wait begun at Start (the
// times of the rows count from there).
TEST(ConnectionWatch, AMessageInProgressIsJudgedByItsLastSpans) {
    const FloorCase cases[] = {
        {"no message yet", {}, 60000, false},
        {"2000 bytes a second",
         {{0, 500},
          {250, 500},
          {500, 500},
          {750, 500},
          {1000, 500},
          {1250, 500},
          {1500, 500},
          {1750, 500},
          {2000, 500}},
         2100,
         false},
        {"first bytes, then nothing", {{0, 5000}, {100, 10}}, 1600, false},
        {"a small first span, still open", {{0, 10}, {500, 10}}, 900, false},
        {"a small first span, open too long", {{0, 10}, {500, 10}}, 1100, true},
        {"a small span closed by bytes", {{0, 10}, {1500, 5000}}, 1500, true},
        {"a fast span after a slow one",
         {{0, 10}, {1500, 900}, {2000, 900}, {2600, 10}},
         2600,
         false},
    };
    for (const FloorCase& row : cases) {
        SCOPED_TRACE(row.Name);
        ConnectionWatch watch;
        watch.FloorMilliseconds = 1000;
        watch.FloorBytes = 1000;
        watch.AwaitMessage(Start);
        for (const Arrival& arrival : row.Arrivals)
            watch.Arrived(arrival.Bytes, Start + arrival.At);
        EXPECT_EQ(watch.BelowFloor(Start + row.JudgedAt), row.Below);
        EXPECT_EQ(watch.LastProgress(),
                  Start + (row.Arrivals.empty() ? 0 : row.Arrivals.back().At));
        // The next message is judged afresh.
        watch.MessageRead();
        watch.AwaitMessage(Start + row.JudgedAt);
        EXPECT_FALSE(watch.BelowFloor(Start + row.JudgedAt + 5000));
    }
}

TEST(ConnectionWatch, OnlyAReaderWaitingForItsPeerIsCut) {
    int ends[2];
    ASSERT_TRUE(ConnectedPair(ends));
    ConnectionWatch watch;
    const char notice[] = "bye";
    EXPECT_FALSE(watch.Cut(notice, 3));
    watch.Hold(ends[0]);
    EXPECT_TRUE(watch.SentNothing());
    ASSERT_EQ(write(ends[1], "x", 1), 1);
    EXPECT_FALSE(watch.SentNothing());
    watch.AwaitMessage(0);
    watch.Arrived(1, 0);
    EXPECT_TRUE(watch.MessageRead());
    // Working: not cut.
    EXPECT_FALSE(watch.Cut(notice, 3));
    watch.AwaitMessage(10);
    EXPECT_TRUE(watch.Reading());
    EXPECT_TRUE(watch.Cut(notice, 3));
    EXPECT_FALSE(watch.Reading());
    EXPECT_FALSE(watch.MessageRead());
    char got[8];
    EXPECT_EQ(ReceiveNow(ends[1], got, sizeof got), 3);
    EXPECT_EQ(ReceiveNow(ends[1], got, sizeof got), 0);
    // Once the reader closes its handle, nothing more reaches it.
    watch.Closing();
    watch.AwaitMessage(20);
    EXPECT_FALSE(watch.Cut(notice, 3));
    close(ends[0]);
    close(ends[1]);
}

} // namespace
