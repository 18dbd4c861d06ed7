// SPDX-License-Identifier: MIT
#include "app/ProcessLimits.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Arenas that the gateway's threads share: one per processor, so that the threads running at
// once seldom wait for each other's allocations (with four, a crowd of 64 clients spent a good
// part of its time in the arenas' locks), within bounds: each arena may reserve 64 MiB of
// address space, which a process under an address-space limit must still have for its threads.
constexpr long FewestArenas = 4;
constexpr long MostArenas = 16;

int MallocArenas() {
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    if (processors < FewestArenas) return int(FewestArenas);
    return int(processors > MostArenas ? MostArenas : processors);
}
// The most that requests being read take together, and their share of a limited address space.
constexpr uint64_t MaxRequestBudget = uint64_t(128) << 20;
constexpr uint64_t AddressSpaceShare = 8;

} // namespace

uint64_t PrepareForManyConnections() {
    mallopt(M_ARENA_MAX, MallocArenas());
    rlimit descriptors = {};
    if (getrlimit(RLIMIT_NOFILE, &descriptors) != 0) return 0;
    if (descriptors.rlim_cur < descriptors.rlim_max) {
        rlimit raised = descriptors;
        raised.rlim_cur = descriptors.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) descriptors = raised;
    }
    return uint64_t(descriptors.rlim_cur);
}

uint64_t RequestBudgetBytes() {
    rlimit space = {};
    if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY)
        return MaxRequestBudget;
    const uint64_t share = uint64_t(space.rlim_cur) / AddressSpaceShare;
    return share < MaxRequestBudget ? share : MaxRequestBudget;
}
