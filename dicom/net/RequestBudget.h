// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>

// The memory that association requests still being read may take together, shared by the
// services that read them (the handlers of a gateway): each reserves what it may take before
// it reads more, and gives all of it back once its request has been answered. A reading that
// finds the budget spent first asks the room maker, if there is one, to end a reading that
// has stalled; it is refused when none could be ended (or the room did not come in time).
class RequestBudget {
public:
    explicit RequestBudget(uint64_t total) : Total(total) {}
    RequestBudget(const RequestBudget&) = delete;
    RequestBudget& operator=(const RequestBudget&) = delete;

    const uint64_t Total;

    // Takes bytes more; false, taking nothing, when the total would be passed.
    bool Reserve(uint64_t bytes);
    void Release(uint64_t bytes);
    uint64_t Reserved() const { return Taken.load(); }
    // True for the first refusal of a burst: none was told of since the budget was last at
    // most half spent.
    bool FirstRefusal();

    // Ends one stalled reading that holds part of the budget, so that its reservation comes
    // back once its reader has woken: false when there is none.
    class RoomMaker {
    public:
        virtual bool MakeRoomForRequest() = 0;

    protected:
        ~RoomMaker() = default;
    };
    // The room maker (null: none); it must outlive every reading that may ask it.
    void SetRoomMaker(RoomMaker* maker) { Maker.store(maker); }
    // Asks the room maker; false when there is none, or it could end none.
    bool MakeRoom();

private:
    std::atomic<RoomMaker*> Maker{nullptr};
    std::atomic<uint64_t> Taken{0};
    std::atomic<bool> Refusing{false};
};
