// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The library's one way of reporting errors. Levels: 1 memory exhausted,
// 2 data that cannot be decoded, 3 notices and repaired faults, 4 negotiation
// refusals.
using ErrorHandlerFunction = int (*)(int level, const char* format, uint32_t value);

// The installed hook, or null: then messages go to standard output, each flushed at once.
extern ErrorHandlerFunction ErrorHandler;

// Returns 1 when an installed handler took the report, 0 when it was printed.
int ReportError(int level, const char* format, uint32_t value);

// Reports a text that is complete already, such as one holding a system's reason or a peer's
// words: a '%' in it is printed as it is. A text past 511 characters is cut.
int ReportText(int level, const char* text);
