// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DictionaryFiles.h"
#include "dicom/dictionary/RTC.h"

namespace {

// The parameter is the number of entries in the dictionary.
class LookupTest : public DictionaryFiles, public ::testing::WithParamInterface<uint32_t> {};

// Keys 0x00020002, 0x00040004, ... : every other tag, spread over groups and elements, so that
// the keys below, between and above them are all absent.
BinaryImage EverySecondTag(uint32_t count) {
    BinaryImage image;
    // Starting at 1 leaves key 0 absent. The count must stay below 32768, since 2 * i would then
    // no longer fit 16 bits and the keys would start again at 0.
    for (uint32_t i = 1; i <= count; ++i)
        image.Entries.push_back(EntryFor(uint16_t(2 * i), uint16_t(2 * i), Code("LO")));
    return image;
}

// Each key is probed together with near neighbours. For i = 3, (0006,0006) is present, (0006,0007)
// lies just above it, and (0005,0006) falls between it and (0004,0004).
TEST_P(LookupTest, FindsEveryKeyPresentAndNoOther) {
    uint32_t count = GetParam();
    RTC dictionary(1);
    ASSERT_EQ(dictionary.Load(Write(EverySecondTag(count).Bytes()).c_str()), 1);
    for (uint32_t i = 1; i <= count; ++i) {
        uint16_t present = uint16_t(2 * i);
        // A null buffer asks for the type alone. ASSERT ends the test at the first wrong answer
        // instead of reporting thousands.
        ASSERT_EQ(dictionary.Describe(present, present, nullptr), Code("LO")) << i;
        ASSERT_EQ(dictionary.Describe(present, uint16_t(present + 1), nullptr), 0) << i;
        ASSERT_EQ(dictionary.Describe(uint16_t(present - 1), present, nullptr), 0) << i;
    }
    // The smallest and largest possible keys lie outside the whole list.
    EXPECT_EQ(dictionary.Describe(0x0000, 0x0000, nullptr), 0);
    EXPECT_EQ(dictionary.Describe(0xFFFF, 0xFFFF, nullptr), 0);
}

// Small counts and those on either side of 16 and 32 catch off-by-one errors at the ends of a
// search that halves its range.
INSTANTIATE_TEST_SUITE_P(Counts, LookupTest,
                         ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 15u, 16u, 17u, 31u,
                                           32u, 33u, 100u, 127u, 1000u, 4097u, 14586u));

using KeyOrderTest = DictionaryFiles;

// Entries of one tag agree in type, so it does not matter which of them the search meets. The
// absent elements lie before, between and after the runs of equal keys.
TEST_F(KeyOrderTest, FindsTagsListedSeveralTimes) {
    BinaryImage image;
    for (uint16_t element : {0x10, 0x20, 0x20, 0x20, 0x30, 0x30})
        image.Entries.push_back(EntryFor(0x0008, element, Code("CS")));
    RTC dictionary(1);
    ASSERT_EQ(dictionary.Load(Write(image.Bytes()).c_str()), 1);
    for (uint16_t element : {0x10, 0x20, 0x30})
        EXPECT_EQ(dictionary.Describe(0x0008, element, nullptr), Code("CS")) << element;
    for (uint16_t element : {0x00, 0x18, 0x28, 0x38})
        EXPECT_EQ(dictionary.Describe(0x0008, element, nullptr), 0) << element;
}

// As signed numbers, 0xFFFEE000 and 0x80000000 would sort before 0x00080016. The lines are out of
// order in the file, so the load itself has to put the smallest key first and the largest last.
TEST_F(KeyOrderTest, ComparesKeysAsUnsignedNumbers) {
    RTC dictionary(1);
    ASSERT_EQ(dictionary.Load(Write("(FFFE,E000) VR=\"NA\"\n(0008,0016) VR=\"UI\"\n"
                                    "(8000,0000) VR=\"UL\"\n")
                                  .c_str()),
              1);
    EXPECT_EQ(dictionary.Index->Keys[0], 0x00080016u);
    EXPECT_EQ(dictionary.Index->Keys[2], 0xFFFEE000u);
    EXPECT_EQ(dictionary.Describe(0xFFFE, 0xE000, nullptr), Code("NA"));
    EXPECT_EQ(dictionary.Describe(0x8000, 0x0000, nullptr), Code("UL"));
}

} // namespace
