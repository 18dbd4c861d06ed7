#pragma once

#include <cstdint>

// The status (0000,0900) of a response and the classes statuses fall into. The tool's own
// decisions compare with the exact values below (a pending status with warnings, 0xFF01, is
// not taken for a pending one); the classes name the ranges for readers and displays.
namespace Status {

constexpr uint16_t Success = 0x0000;
constexpr uint16_t Pending = 0xFF00;
constexpr uint16_t PendingWithWarnings = 0xFF01;
constexpr uint16_t Cancel = 0xFE00;

} // namespace Status

enum class StatusClass { Success, Pending, Warning, Failure, Cancel };

// The class of a status: success 0x0000; pending 0xFF00 and 0xFF01; cancel 0xFE00; warning
// 0x0001, 0x0107, 0x0116 and 0xBxxx; failure everything else.
constexpr StatusClass ClassOfStatus(uint16_t status) {
    if (status == Status::Success) return StatusClass::Success;
    if (status == Status::Pending || status == Status::PendingWithWarnings)
        return StatusClass::Pending;
    if (status == Status::Cancel) return StatusClass::Cancel;
    if (status == 0x0001 || status == 0x0107 || status == 0x0116 || (status & 0xF000) == 0xB000)
        return StatusClass::Warning;
    return StatusClass::Failure;
}
