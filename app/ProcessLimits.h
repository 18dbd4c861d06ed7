// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// Makes the process ready to serve many connections at once on threads: raises its soft limit
// on open descriptors to the hard one, and keeps the number of malloc arenas to about one per
// processor (at most 16), so that a thread does not reserve an arena of its own (64 MiB of
// address space each). Returns the soft
// descriptor limit now in force.
uint64_t PrepareForManyConnections();

// The memory that the gateway's association requests still being read may take together:
// 128 MiB, or an eighth of the address space the process may have when that is less.
uint64_t RequestBudgetBytes();
