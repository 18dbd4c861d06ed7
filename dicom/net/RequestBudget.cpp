// SPDX-License-Identifier: MIT
#include "dicom/net/RequestBudget.h"

bool RequestBudget::Reserve(uint64_t bytes) {
    uint64_t taken = Taken.load();
    do {
        // Checking bytes first keeps the subtraction from wrapping: with Total 100, asking 30
        // passes at 70 taken, not 71.
        if (bytes > Total || taken > Total - bytes) return false;
    } while (!Taken.compare_exchange_weak(taken, taken + bytes));
    return true;
}

void RequestBudget::Release(uint64_t bytes) {
    const uint64_t left = Taken.fetch_sub(bytes) - bytes;
    if (left <= Total / 2) Refusing = false;
}

bool RequestBudget::FirstRefusal() {
    // Of several threads refused at once, the exchange gives true to just one.
    return !Refusing.exchange(true);
}

bool RequestBudget::MakeRoom() {
    // Loaded once, so the null test and the call use the same pointer.
    RoomMaker* const maker = Maker.load();
    return maker && maker->MakeRoomForRequest();
}
