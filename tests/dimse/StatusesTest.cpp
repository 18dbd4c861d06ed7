/*
 * Checks ClassOfStatus against a table of status codes and the class expected for each.
 */
#include "dicom/dimse/Statuses.h"

#include <gtest/gtest.h>

namespace {

TEST(ClassOfStatus, NamesTheClassOfEachRange) {
    // 0x0110 fails between the warnings 0x0107 and 0x0116, and 0xFF02 fails right after the
    // pending 0xFF01, so matching on the high byte alone would not pass.
    const struct {
        uint16_t Status;
        StatusClass Class;
    } rows[] = {
        {0x0000, StatusClass::Success}, {0xFF00, StatusClass::Pending},
        {0xFF01, StatusClass::Pending}, {0xFE00, StatusClass::Cancel},
        {0x0001, StatusClass::Warning}, {0x0107, StatusClass::Warning},
        {0x0116, StatusClass::Warning}, {0xB000, StatusClass::Warning},
        {0xBFFF, StatusClass::Warning}, {0xA700, StatusClass::Failure},
        {0xC000, StatusClass::Failure}, {0x0110, StatusClass::Failure},
        {0xFF02, StatusClass::Failure},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row.
    for (const auto& row : rows)
        EXPECT_EQ(ClassOfStatus(row.Status), row.Class) << std::hex << row.Status;
}

} // namespace
