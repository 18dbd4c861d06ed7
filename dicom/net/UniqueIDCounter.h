// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>

// The process-wide source of presentation context IDs and C-STORE message IDs. It starts at 1,
// is never reset and is shared by every thread, so it is only changed through the two
// operations below.
extern std::atomic<int32_t> UniqueIDCounter;

// The counter's value made odd (plus 1 when it is even); the counter becomes that value + 1.
int32_t NextOddUniqueID();
// The counter's value; the counter becomes that value + 1.
int32_t NextUniqueID();
