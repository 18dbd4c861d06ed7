// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

// The steady clock that watches go by, in milliseconds; cheap to read (no system call), and
// coarse: it moves in steps of a few milliseconds.
int64_t CoarseMilliseconds();

// How the reads of one connection get on, kept up by the thread that reads it (through its
// Socket) for another thread to judge: whether the reader waits for a message of its peer,
// when bytes last came, and whether the message being read comes slower than a floor. That
// other thread may end the connection while the reader waits for its peer (Cut); the reader
// then gives the message up.
//
// The floor: a message in progress must bring FloorBytes in every FloorMilliseconds, counted
// in spans that start with its first bytes and are closed by the first bytes after their end.
// Times are milliseconds of a steady clock, always given by the caller, and positive.
class ConnectionWatch {
public:
    int64_t FloorMilliseconds = 60000;
    uint32_t FloorBytes = 60 * 1024;
    // Set: the reading Socket ends a message that falls below the floor itself, as it ends a
    // read that times out (a connection that one server serves at a time). Unset: the watch
    // only tells.
    bool EndsBelowFloor = false;

    ConnectionWatch() = default;
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    // The reader's side. It starts waiting for a message of its peer; bytes of it came; it is
    // done with the message (whatever became of it): false when the connection was cut while
    // it waited.
    void AwaitMessage(int64_t now);
    void Arrived(uint32_t bytes, int64_t now);
    bool MessageRead();
    // Before the reader closes the connection's handle (or gives it away): from now on Cut
    // leaves it alone.
    void Closing();

    // The other side. The connection's handle, for Cut; -1 when none.
    void Hold(int handle);
    // The reader waits for its peer (and was not cut).
    bool Reading() const { return Phase.load(std::memory_order_acquire) == WaitsForPeer; }
    // The peer has never sent a byte: none was read, and none waits to be read.
    bool SentNothing();
    // When bytes last came, or the wait for them began.
    int64_t LastProgress() const { return Last.load(std::memory_order_relaxed); }
    // Bytes of a message have come and it is not yet whole.
    bool InMessage() const { return MessageStart.load(std::memory_order_relaxed) != 0; }
    bool BelowFloor(int64_t now) const;
    // While the reader waits for its peer: sends the notice (an A-ABORT), without waiting for
    // the peer to take it, and ends the connection for both sides, so that the reader's wait
    // ends at once. False, with nothing done, when the reader is not waiting or the handle is
    // gone.
    bool Cut(const void* notice, size_t size);

private:
    enum : uint32_t { WaitsForPeer, Working, WasCut };

    std::atomic<uint32_t> Phase{WaitsForPeer};
    std::atomic<int64_t> Last{0};
    std::atomic<uint64_t> Total{0};
    // The first bytes of the message being read; 0 when none came yet.
    std::atomic<int64_t> MessageStart{0};
    // The open span of the floor: its start in the high bits, its bytes (at most SpanBytes)
    // in the low ones, in one word, so that the other side reads the two together.
    std::atomic<uint64_t> Span{0};
    // The last closed span of the message fell below the floor.
    std::atomic<bool> Slow{false};

    std::mutex HandleLock;
    int Handle = -1;

    static constexpr uint32_t SpanBits = 24;
    static constexpr uint64_t SpanBytes = (uint64_t(1) << SpanBits) - 1;
    static uint64_t PackSpan(int64_t start, uint64_t bytes);
    bool SlowSpan(uint64_t span, int64_t now) const;
};
