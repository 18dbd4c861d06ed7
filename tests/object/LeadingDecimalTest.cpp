// SPDX-License-Identifier: MIT
#include "dicom/object/LeadingDecimal.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Table-driven check of LeadingDecimal::Read: a row gives a text and whether a sign is allowed,
// then the expected value, flags and count of characters consumed. The test reads the text once
// and compares the result with the row. Used counts the sign too, so "-12x" gives 3, while a text
// that does not begin with a number gives 0.
struct DecimalCase {
    const char* Text;
    bool WithSign;
    uint64_t Value;
    bool Negative;
    bool Overflow;
    size_t Used;
};

void PrintTo(const DecimalCase& row, std::ostream* out) {
    *out << '"' << row.Text << '"' << (row.WithSign ? " signed" : " unsigned");
}

class LeadingDecimalCase : public testing::TestWithParam<DecimalCase> {};

TEST_P(LeadingDecimalCase, ReadsSignAndDigitsUpToTheFirstOtherCharacter) {
    const DecimalCase& row = GetParam();
    const LeadingDecimal number = LeadingDecimal::Read(row.Text, row.WithSign);
    EXPECT_EQ(number.Value, row.Value);
    EXPECT_EQ(number.Negative, row.Negative);
    EXPECT_EQ(number.Overflow, row.Overflow);
    EXPECT_EQ(number.Used, row.Used);
    // Value alone can't decide this: a number that wrapped to 0 must still count as non-zero, so
    // Overflow is part of the expectation.
    EXPECT_EQ(number.NonZero(), row.Value != 0 || row.Overflow);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LeadingDecimalCase,
    testing::Values(
        DecimalCase{"", true, 0, false, false, 0}, DecimalCase{"104", true, 104, false, false, 3},
        DecimalCase{"-12x", true, 12, true, false, 3}, DecimalCase{"+7", true, 7, false, false, 2},
        DecimalCase{"-7", false, 0, false, false, 0}, DecimalCase{" 5", true, 0, false, false, 0},
        DecimalCase{"0000", true, 0, false, false, 4},
        DecimalCase{"18446744073709551615", false, UINT64_MAX, false, false, 20},
        // 2^64 wraps to 0, and is still a number other than 0.
        DecimalCase{"18446744073709551616", false, 0, false, true, 20}));

} // namespace
