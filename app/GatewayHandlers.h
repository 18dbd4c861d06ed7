// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "dicom/net/AAbortRQ.h"
#include "dicom/net/ConnectionWatch.h"
#include "dicom/net/RequestBudget.h"

// The connection handlers of the gateway's listeners, at most Limit at once, and who gives way
// when every slot is taken.
//
// The reads of each handler's client keep the slot's ConnectionWatch up to date; the slots are
// looked at only when a newcomer finds them all taken (or descriptors run short). Then one
// connection whose handler waits for its client is ended with an A-ABORT to make room: the one
// idle longest among those that
//   - never sent a byte (a connection before its association request),
//   - received nothing for IdleMilliseconds, or
//   - are in the middle of a message that comes slower than the watch's floor.
// When there is none and one address other than the newcomer's holds more than half of the
// slots, the connection of that address idle longest between two messages gives way. Else
// the newcomer is refused. A handler that forwards, waits for the server or answers its
// client is never ended, nor one whose client sends a message at speed, nor one whose
// association request is on its way.
//
// As the room maker of the budget of requests being read, the handlers end (the same way) the
// connection idle longest among those in the middle of a message, their association request,
// that received nothing for IdleMilliseconds or come slower than the floor.
class GatewayHandlers final : public RequestBudget::RoomMaker {
public:
    using Clock = int64_t (*)();

    explicit GatewayHandlers(uint32_t limit, Clock clock = CoarseMilliseconds);
    GatewayHandlers(const GatewayHandlers&) = delete;
    GatewayHandlers& operator=(const GatewayHandlers&) = delete;

    const uint32_t Limit;
    int64_t IdleMilliseconds = 10000;

    // A slot for the connection accepted from address (IPv4, in any one byte order): its
    // number (from 1 on), or 0 when it is refused (or no memory was left to note it). A
    // secure connection (TLS) that gives way is ended without the A-ABORT.
    uint64_t Admit(int connection, uint32_t address, bool secure = false);
    // The watch that the handler of slot keeps up to date through its client's Socket; null
    // for a slot not taken. It lives until Leave.
    ConnectionWatch* Watch(uint64_t slot);
    // The handler of slot has ended.
    void Leave(uint64_t slot);
    // Descriptors are short: ends the connection that gives way first, as for a newcomer
    // from nowhere; false when none may be ended.
    bool MakeRoom();
    // The budget of requests being read is spent: ends a stalled request's connection; false
    // when none may be ended.
    bool MakeRoomForRequest() override;
    // Slots taken.
    uint32_t Live();

private:
    struct Slot {
        ConnectionWatch Watch;
        uint32_t Address = 0;
        bool Secure = false;
        // Ended to make room; its handler has not yet left, but the slot is free.
        bool Cut = false;
    };

    const Clock Now;
    uint8_t Abort[AAbortRQ::Size] = {};
    std::mutex Lock;
    uint32_t Taken = 0;
    uint64_t Next = 1;
    std::map<uint64_t, std::unique_ptr<Slot>> Slots;
    // Slots taken (not cut) by each address.
    std::unordered_map<uint32_t, uint32_t> PerAddress;

    bool MakeRoomLocked(const uint32_t* newcomer, int64_t now);
    bool CutLocked(Slot* chosen);
    template <typename Accepted> Slot* LongestIdle(int64_t now, Accepted accepted);
    Slot* Stalled(int64_t now);
    Slot* StalledInMessage(int64_t now);
    Slot* OfCrowdingAddress(uint32_t newcomer, int64_t now);
    void Forget(uint32_t address);
};
