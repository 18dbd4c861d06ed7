// SPDX-License-Identifier: MIT
#include "app/GatewayHandlers.h"

#include <new>

#include "dicom/net/Socket.h"

// Keeps a count of taken slots and, for those still waiting, a second handle through which the
// connection can be cut. A slot starts in Admit, gives up its handle in Associated while staying
// counted, and ends in Leave. Lock guards all of this state, and CutOldestLocked relies on its
// caller holding it.
GatewayHandlers::~GatewayHandlers() {
    for (const auto& waiting : Waiting)
        if (waiting.second >= 0) Socket::DropHandle(waiting.second);
}

uint64_t GatewayHandlers::Admit(int connection) {
    std::lock_guard<std::mutex> hold(Lock);
    if (Taken >= Limit && !CutOldestLocked()) return 0;
    const uint64_t slot = Next;
    try {
        Waiting.emplace(slot, -1);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    Waiting[slot] = Socket::ShareHandle(connection);
    ++Next;
    ++Taken;
    return slot;
}

void GatewayHandlers::Associated(uint64_t slot) {
    std::lock_guard<std::mutex> hold(Lock);
    const auto waiting = Waiting.find(slot);
    if (waiting == Waiting.end()) return;
    if (waiting->second >= 0) Socket::DropHandle(waiting->second);
    Waiting.erase(waiting);
}

void GatewayHandlers::Leave(uint64_t slot) {
    std::lock_guard<std::mutex> hold(Lock);
    // A cut slot was already uncounted by CutOldestLocked. With Limit 2 and slots 1 and 2 waiting,
    // a newcomer takes Taken from 2 to 1 and back to 2; slot 1's later Leave must keep it there.
    if (Cut.erase(slot)) return;
    const auto waiting = Waiting.find(slot);
    if (waiting != Waiting.end()) {
        if (waiting->second >= 0) Socket::DropHandle(waiting->second);
        Waiting.erase(waiting);
    }
    --Taken;
}

bool GatewayHandlers::CutOldestWaiting() {
    std::lock_guard<std::mutex> hold(Lock);
    return CutOldestLocked();
}

uint32_t GatewayHandlers::Live() {
    std::lock_guard<std::mutex> hold(Lock);
    return Taken;
}

bool GatewayHandlers::CutOldestLocked() {
    for (auto waiting = Waiting.begin(); waiting != Waiting.end(); ++waiting) {
        if (waiting->second < 0) continue;
        try {
            // Recorded before the cut, so that a failed insertion leaves connection and count
            // unchanged.
            Cut.insert(waiting->first);
        } catch (const std::bad_alloc&) {
            return false;
        }
        // The handler's read ends at once, and so does the handler.
        Socket::CutHandle(waiting->second);
        Waiting.erase(waiting);
        --Taken;
        return true;
    }
    return false;
}
