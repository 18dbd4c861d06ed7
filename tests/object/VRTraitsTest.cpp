// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>

#include "dicom/object/TypeCodes.h"
#include "dicom/object/VRTraits.h"

namespace {

// Checks the VR lookups against a table: each row pairs two letters with the answers expected for
// their code, and one loop puts every row through the same queries. A second test tries the lowest
// and highest 16-bit codes.
struct TraitsCase {
    const char* Letters;
    // When false, the lookup must give null and the other queries false or 0.
    bool Known;
    bool LongForm;
    bool MayHoldItems;
    // 0 does not mean unknown: OB is known and has 0 too. AT has 2, as its tags are pairs of
    // 16-bit numbers.
    uint32_t SwapUnit;
    bool Text;
};

// The first and last rows of the search, each kind of row, and codes beside and between them.
const TraitsCase TraitsCases[] = {
    {"AE", true, false, false, 0, true},   {"UV", true, true, false, 8, false},
    {"AT", true, false, false, 2, false},  {"OB", true, true, true, 0, false},
    {"OW", true, true, true, 2, false},    {"OL", true, true, false, 4, false},
    {"UC", true, true, false, 0, false},   {"UT", true, true, true, 0, false},
    {"UN", true, true, true, 0, false},    {"SQ", true, true, true, 0, false},
    {"PN", true, false, false, 0, true},   {"US", true, false, false, 2, false},
    {"AA", false, false, false, 0, false}, {"ZZ", false, false, false, 0, false},
    {"OX", false, false, false, 0, false}, {"ob", false, false, false, 0, false},
};

TEST(VRTraits, EachCodeHasItsRow) {
    for (const TraitsCase& row : TraitsCases) {
        SCOPED_TRACE(row.Letters);
        const uint16_t code = TypeCodeOf(row.Letters[0], row.Letters[1]);
        const VRTraits* traits = FindVRTraits(code);
        // A mismatch here ends the test, leaving later rows unchecked; the EXPECT lines let the
        // loop go on.
        ASSERT_EQ(traits != nullptr, row.Known);
        if (traits) {
            // Catches a search that stops at a neighbouring row.
            EXPECT_EQ(traits->Code, code);
        }
        EXPECT_EQ(IsKnownVR(code), row.Known);
        EXPECT_EQ(IsLongForm(code), row.LongForm);
        EXPECT_EQ(MayHoldItems(code), row.MayHoldItems);
        EXPECT_EQ(SwapUnit(code), row.SwapUnit);
        EXPECT_EQ(IsTextVR(code), row.Text);
    }
}

TEST(VRTraits, AnUnknownCodeHasNoRow) {
    EXPECT_EQ(FindVRTraits(0), nullptr);
    EXPECT_EQ(FindVRTraits(0xFFFF), nullptr);
}

} // namespace
