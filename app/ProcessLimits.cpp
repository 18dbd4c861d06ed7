// SPDX-License-Identifier: MIT
#include "app/ProcessLimits.h"

#include <malloc.h>
#include <sys/resource.h>

namespace {

// Arenas that the gateway's threads share.
constexpr int MallocArenas = 4;

} // namespace

// Caps the arenas, then tries to raise the descriptor limit: a refused raise still returns the old
// soft limit, while an unreadable limit returns 0, which HandlerLimit answers with MaxHandlers.
uint64_t PrepareForManyConnections() {
    mallopt(M_ARENA_MAX, MallocArenas);
    rlimit descriptors = {};
    if (getrlimit(RLIMIT_NOFILE, &descriptors) != 0) return 0;
    if (descriptors.rlim_cur < descriptors.rlim_max) {
        rlimit raised = descriptors;
        raised.rlim_cur = descriptors.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) descriptors = raised;
    }
    return uint64_t(descriptors.rlim_cur);
}
