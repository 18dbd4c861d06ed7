// SPDX-License-Identifier: MIT
#include "app/GatewayHandlers.h"

#include <algorithm>
#include <new>

GatewayHandlers::GatewayHandlers(uint32_t limit, Clock clock)
    : Limit(limit ? limit : 1), Now(clock) {
    AAbortRQ().Encode(Abort);
}

uint64_t GatewayHandlers::Admit(int connection, uint32_t address, bool secure) {
    std::lock_guard<std::mutex> hold(Lock);
    const int64_t now = Now();
    if (Taken >= Limit && !MakeRoomLocked(&address, now)) return 0;
    std::unique_ptr<Slot> slot(new (std::nothrow) Slot);
    if (!slot) return 0;
    slot->Address = address;
    slot->Secure = secure;
    slot->Watch.AwaitMessage(now);
    slot->Watch.Hold(connection);
    auto taken = Slots.end();
    try {
        taken = Slots.emplace(Next, std::move(slot)).first;
        ++PerAddress[address];
    } catch (const std::bad_alloc&) {
        if (taken != Slots.end()) Slots.erase(taken);
        return 0;
    }
    ++Taken;
    return Next++;
}

ConnectionWatch* GatewayHandlers::Watch(uint64_t slot) {
    std::lock_guard<std::mutex> hold(Lock);
    const auto found = Slots.find(slot);
    return found == Slots.end() ? nullptr : &found->second->Watch;
}

void GatewayHandlers::Leave(uint64_t slot) {
    std::lock_guard<std::mutex> hold(Lock);
    const auto found = Slots.find(slot);
    if (found == Slots.end()) return;
    if (!found->second->Cut) {
        --Taken;
        Forget(found->second->Address);
    }
    Slots.erase(found);
}

bool GatewayHandlers::MakeRoom() {
    std::lock_guard<std::mutex> hold(Lock);
    return MakeRoomLocked(nullptr, Now());
}

bool GatewayHandlers::MakeRoomForRequest() {
    std::lock_guard<std::mutex> hold(Lock);
    return CutLocked(StalledInMessage(Now()));
}

uint32_t GatewayHandlers::Live() {
    std::lock_guard<std::mutex> hold(Lock);
    return Taken;
}

bool GatewayHandlers::MakeRoomLocked(const uint32_t* newcomer, int64_t now) {
    Slot* chosen = Stalled(now);
    if (!chosen && newcomer) chosen = OfCrowdingAddress(*newcomer, now);
    return CutLocked(chosen);
}

bool GatewayHandlers::CutLocked(Slot* chosen) {
    // Over TLS the A-ABORT's bytes would be none of the peer's records.
    if (!chosen || !chosen->Watch.Cut(chosen->Secure ? nullptr : Abort, sizeof Abort)) return false;
    chosen->Cut = true;
    --Taken;
    Forget(chosen->Address);
    return true;
}

// The connection idle longest of those whose handler waits for them and that accepted takes
// (given the slot and how long it has been idle); null when there is none.
template <typename Accepted>
GatewayHandlers::Slot* GatewayHandlers::LongestIdle(int64_t now, Accepted accepted) {
    Slot* chosen = nullptr;
    int64_t longest = -1;
    for (const auto& entry : Slots) {
        Slot& slot = *entry.second;
        if (slot.Cut || !slot.Watch.Reading()) continue;
        const int64_t idle = now - slot.Watch.LastProgress();
        if (idle <= longest || !accepted(slot, idle)) continue;
        chosen = &slot;
        longest = idle;
    }
    return chosen;
}

// The connection idle longest of those that may be ended for anyone.
GatewayHandlers::Slot* GatewayHandlers::Stalled(int64_t now) {
    return LongestIdle(now, [&](Slot& slot, int64_t idle) {
        // The look at the connection itself comes last: it is a system call.
        return idle >= IdleMilliseconds || slot.Watch.BelowFloor(now) || slot.Watch.SentNothing();
    });
}

// The connection idle longest of those in the middle of a message that received nothing for
// IdleMilliseconds or come slower than the floor; null when there is none.
GatewayHandlers::Slot* GatewayHandlers::StalledInMessage(int64_t now) {
    return LongestIdle(now, [&](Slot& slot, int64_t idle) {
        return slot.Watch.InMessage() && (idle >= IdleMilliseconds || slot.Watch.BelowFloor(now));
    });
}

// Of an address other than newcomer's holding more than half of the slots, the connection
// idle longest between two messages; null when there is none.
GatewayHandlers::Slot* GatewayHandlers::OfCrowdingAddress(uint32_t newcomer, int64_t now) {
    const auto crowding = std::find_if(PerAddress.begin(), PerAddress.end(), [&](const auto& one) {
        return one.first != newcomer && uint64_t(one.second) * 2 > Limit;
    });
    if (crowding == PerAddress.end()) return nullptr;
    return LongestIdle(now, [&](Slot& slot, int64_t) {
        return slot.Address == crowding->first && !slot.Watch.InMessage();
    });
}

void GatewayHandlers::Forget(uint32_t address) {
    const auto found = PerAddress.find(address);
    if (found != PerAddress.end() && --found->second == 0) PerAddress.erase(found);
}
