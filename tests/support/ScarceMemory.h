// SPDX-License-Identifier: MIT
#pragma once
// Allocation failures on demand. This header replaces the global operator new and delete of the
// test program with std::malloc and std::free: exactly one source file of a program includes
// it. A Scarcity refuses allocations through operator new for as long as it lives and counts
// the level 1 (out of memory) reports meanwhile.

#include <atomic>
#include <cstdlib>
#include <new>

#include "dicom/object/ReportError.h"

// This file replaces the global operator new and delete with std::malloc and std::free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Allocations through operator new still granted; negative: all of them. With RefuseOnce,
// only the one after them is refused, and every later one granted.
std::atomic<long> Granted{-1};
std::atomic<bool> RefuseOnce{false};

bool Refused() {
    long left = Granted.load();
    while (left > 0 && !Granted.compare_exchange_weak(left, left - 1)) {
    }
    if (left != 0) return false;
    if (RefuseOnce) Granted = -1;
    return true;
}

} // namespace

void* operator new(std::size_t size) {
    void* block = Refused() ? nullptr : std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    return block;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Refused() ? nullptr : std::malloc(size ? size : 1);
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

// Level 1 reports, counted without allocating.
int Shortages = 0;

int CountShortage(int level, const char*, uint32_t) {
    if (level == 1) ++Shortages;
    return 1;
}

// Grants n more allocations through operator new for as long as it lives, then refuses every
// one (once: only the next one), counting reports.
class Scarcity {
public:
    explicit Scarcity(long n, bool once = false) {
        Shortages = 0;
        ErrorHandler = &CountShortage;
        RefuseOnce = once;
        Granted = n;
    }
    ~Scarcity() {
        Granted = -1;
        RefuseOnce = false;
        ErrorHandler = nullptr;
    }
    Scarcity(const Scarcity&) = delete;
    Scarcity& operator=(const Scarcity&) = delete;
};

} // namespace
