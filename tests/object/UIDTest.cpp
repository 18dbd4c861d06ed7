// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>

#include "dicom/object/UID.h"
#include "support/NamedRow.h"

namespace {

// Checks how UID keeps its text: at most 64 characters, zero-filled behind them, with Length
// beside it, and compared by text alone. Two table-driven suites feed Set a C string or bytes with
// a length; single tests cover the empty UID, null text and the comparison operators. The helper
// scans to the end of the Text array, so it finds leftovers of an earlier value and not just a
// missing terminator.
bool OnlyZerosFrom(const UID& uid, size_t from) {
    for (size_t i = from; i < sizeof uid.Text; ++i)
        if (uid.Text[i] != 0) return false;
    return true;
}

TEST(UIDTest, NewIsEmptyAndZeroFilled) {
    UID uid;
    EXPECT_EQ(uid.Length, 0u);
    EXPECT_TRUE(OnlyZerosFrom(uid, 0));
}

struct SetCase : NamedRow {
    std::string Text;
    std::string Held;
};

class UIDSetTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(UIDSetTest, HoldsAtMost64CharactersZeroFilled) {
    UID uid;
    // Fills all 64 characters first, so that a shorter value set next shows whether the rest of
    // the old one was cleared.
    uid.Set(std::string(64, '9').c_str());
    uid.Set(GetParam().Text.c_str());
    EXPECT_EQ(std::string(uid.Text), GetParam().Held);
    EXPECT_EQ(uid.Length, GetParam().Held.size());
    EXPECT_TRUE(OnlyZerosFrom(uid, uid.Length));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UIDSetTest,
    ::testing::Values(SetCase{"Verification", "1.2.840.10008.1.1", "1.2.840.10008.1.1"},
                      SetCase{"Empty", "", ""},
                      SetCase{"Exactly64", std::string(64, '1'), std::string(64, '1')},
                      SetCase{"LongerIsCut", std::string(70, '2'), std::string(64, '2')}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return info.param.Name; });

TEST(UIDTest, NullTextChangesNothing) {
    UID uid("1.2.840.10008.3.1.1.1");
    uid.Set(static_cast<const char*>(nullptr));
    EXPECT_STREQ(uid.Text, "1.2.840.10008.3.1.1.1");
    EXPECT_EQ(uid.Length, 21u);
}

struct BytesCase : NamedRow {
    std::string Bytes;
    uint32_t Length;
    std::string Held;
};

class UIDSetBytesTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(UIDSetBytesTest, ReadsNoFurtherThanTheGivenLength) {
    // A heap copy of exactly the given bytes, so that AddressSanitizer sees any read past them.
    const BytesCase& c = GetParam();
    char* bytes = new char[c.Length];
    std::memcpy(bytes, c.Bytes.data(), c.Length);
    UID uid;
    uid.Set(bytes, c.Length);
    delete[] bytes;
    EXPECT_EQ(std::string(uid.Text), c.Held);
    EXPECT_EQ(uid.Length, c.Held.size());
}

// The explicit 6 keeps the zero byte inside the first row's string, which would otherwise end at 5
// characters. PartOnly passes 2 of its 5 bytes, so just "1." may be held.
INSTANTIATE_TEST_SUITE_P(
    Elements, UIDSetBytesTest,
    ::testing::Values(BytesCase{"PaddedWithZero", std::string("1.2.3\0", 6), 6, "1.2.3"},
                      BytesCase{"NotTerminated", "1.2.3", 5, "1.2.3"},
                      BytesCase{"TooLong", std::string(80, '7'), 80, std::string(64, '7')},
                      BytesCase{"PartOnly", "1.2.3", 2, "1."}),
    [](const ::testing::TestParamInfo<BytesCase>& info) { return info.param.Name; });

TEST(UIDTest, ComparesByText) {
    UID a("1.2.840.10008.1.2");
    UID b("1.2.840.10008.1.2");
    b.Length = 99; // the text alone decides
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    // One text is a prefix of the other, tried from both sides, so a comparison that stops at the
    // end of the shorter text fails here.
    EXPECT_TRUE(a != UID("1.2.840.10008.1.2.1"));
    EXPECT_TRUE(UID("1.2.840.10008.1.2.1") != a);
    EXPECT_TRUE(a == "1.2.840.10008.1.2");
    EXPECT_TRUE(a != "1.2.840.10008.1.2.1");
    EXPECT_TRUE(a != "1.2.840.10008.1");
    EXPECT_TRUE(a != static_cast<const char*>(nullptr));
    EXPECT_TRUE(UID() == "");
}

TEST(UIDTest, FullTextComparesWithoutItsTerminator) {
    UID full(std::string(64, '5').c_str());
    full.Text[64] = 'x'; // filled by hand from element bytes
    EXPECT_TRUE(full == UID(std::string(64, '5').c_str()));
    EXPECT_TRUE(full == std::string(64, '5').c_str());
    // The first 64 characters match; the comparison has to notice that the C string goes on after
    // them.
    EXPECT_TRUE(full != std::string(65, '5').c_str());
}

} // namespace
