// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>

// The memory that association requests still being read may take together, shared by the
// services that read them (the handlers of a gateway): each reserves what it may take before
// it reads more, and gives all of it back once its request has been answered. A reading that
// finds the budget spent is refused.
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

private:
    std::atomic<uint64_t> Taken{0};
    std::atomic<bool> Refusing{false};
};
