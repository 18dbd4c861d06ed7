// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The status (0000,0900) of a response (PS3.7 Annex C). The tool's decisions
// compare with the exact values below: a pending status with warnings, PendingWithWarnings, is
// not taken for a pending one, and a warning is no success.
namespace Status {

constexpr uint16_t Success = 0x0000;
constexpr uint16_t Pending = 0xFF00;
constexpr uint16_t PendingWithWarnings = 0xFF01;

} // namespace Status
