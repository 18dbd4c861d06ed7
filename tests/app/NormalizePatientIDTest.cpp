// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/NormalizePatientID.h"
#include "dicom/object/DICOMObject.h"
#include "dicom/object/VR.h"

using namespace std::string_literals;

namespace {

// Runs NormalizePatientID on data sets built in memory and checks the stored bytes, the return
// value and the exact text on standard output. ValueVR makes the elements that are pushed,
// Normalize makes the call under capture, and Value reads an element back for comparison. The
// table of IDs covers values already present; the separate tests cover absent elements, an ID
// without bytes and a borrowed one. Rule, Added and Stripped build the expected reports, so a
// change to the printed wording is made here once.
const std::string Rule(64, '-');
const std::string Added = Rule + "\nAdded missing patient ID: 00000000\n" + Rule + "\n";

// Takes the new ID without its pad byte: the row that stores "1234567" plus a zero byte still
// expects "1234567" in the report.
std::string Stripped(const std::string& from, const std::string& to) {
    return Rule + "\nstripped leading zeros of patient ID: " + from + " to " + to + "\n" + Rule +
           "\n";
}

// A VR owning a block of exactly the value's bytes, so that any read past the value is caught.
VR* ValueVR(uint16_t element, const std::string& bytes) {
    // An empty value becomes a null pointer with length 0, so the "empty" row has an element that
    // is present but holds no data.
    void* data = bytes.empty() ? nullptr : std::malloc(bytes.size());
    if (data) std::memcpy(data, bytes.data(), bytes.size());
    return new VR(0x0010, element, uint32_t(bytes.size()), data, 1);
}

// Builds the string from Length, not up to a zero byte, so a stored pad byte takes part in the
// comparison. A missing element and one without data give different texts, which keeps the two
// apart when a test fails.
std::string Value(DICOMObject& object, uint16_t element) {
    VR* vr = object.GetVR(0x0010, element);
    if (!vr) return "(absent)";
    if (!vr->Data) return "(no data, length " + std::to_string(vr->Length) + ")";
    return std::string(static_cast<const char*>(vr->Data), vr->Length);
}

// The return value is checked with EXPECT, which does not leave the function, so the capture is
// ended even when the check fails.
std::string Normalize(DICOMDataObject& object) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(NormalizePatientID(&object), 1);
    return testing::internal::GetCapturedStdout();
}

// Before and After are the full stored bytes, padding included. Printed is the whole of standard
// output, empty where the ID must stay as it is. Why also becomes part of the test's name, so it
// must stay unique once its punctuation is replaced.
struct IDCase {
    const char* Why;
    std::string Before;
    std::string After;
    std::string Printed;
};

// A failing case reads as its row.
void PrintTo(const IDCase& row, std::ostream* out) {
    *out << row.Why;
}

class PatientIDCase : public testing::TestWithParam<IDCase> {};

// The name is pushed as well, so that no default name is supplied and any change to a neighbouring
// element shows.
TEST_P(PatientIDCase, IsNormalisedInPlace) {
    const IDCase& c = GetParam();
    DICOMDataObject object;
    object.Push(ValueVR(0x0010, "DOE^JOHN"));
    object.Push(ValueVR(0x0020, c.Before));

    EXPECT_EQ(Normalize(object), c.Printed);
    EXPECT_EQ(Value(object, 0x0020), c.After);
    EXPECT_EQ(Value(object, 0x0010), "DOE^JOHN");
}

// The rows fix these limits: an ID of 0 or 1 characters is replaced, one of 8 needs one leading
// zero and one of 10 needs two, and the number must be above 1000000. So "01000000" stays, while
// "01000001" becomes "1000001" and a zero byte, which makes the length even. The s suffix keeps
// that zero byte, since a plain literal would end there.
INSTANTIATE_TEST_SUITE_P(
    Rules, PatientIDCase,
    testing::Values(
        IDCase{"empty", "", "00000000", Added}, IDCase{"one character", "7", "00000000", Added},
        IDCase{"ten, three zeros", "0001234567", "1234567\0"s, Stripped("0001234567", "1234567")},
        IDCase{"ten, two zeros", "0012345678", "12345678", Stripped("0012345678", "12345678")},
        IDCase{"ten, not above the threshold", "0000999999", "0000999999", ""},
        IDCase{"ten, exactly the threshold", "0001000000", "0001000000", ""},
        IDCase{"ten, no leading zeros", "1234567890", "1234567890", ""},
        IDCase{"ten, one leading zero", "0123456789", "0123456789", ""},
        IDCase{"ten, trailing spaces", "00123456  ", "00123456  ", ""},
        IDCase{"ten, letter after the digits", "001234567X", "1234567X",
               Stripped("001234567X", "1234567X")},
        IDCase{"ten, letter among the zeros", "00A2345678", "00A2345678", ""},
        IDCase{"ten, zero byte after the digits", "001234567\0"s, "1234567\0"s,
               Stripped("001234567", "1234567")},
        IDCase{"eight, one zero", "01234567", "1234567\0"s, Stripped("01234567", "1234567")},
        IDCase{"eight, not above the threshold", "00999999", "00999999", ""},
        IDCase{"eight, exactly the threshold", "01000000", "01000000", ""},
        IDCase{"eight, just above the threshold", "01000001", "1000001\0"s,
               Stripped("01000001", "1000001")},
        IDCase{"eight, no leading zero", "12345678", "12345678", ""},
        IDCase{"eight, letter after the zero", "0X345678", "0X345678", ""},
        IDCase{"nine characters", "001234567", "001234567", ""},
        IDCase{"two characters", "00", "00", ""},
        IDCase{"twelve characters", "000012345678", "000012345678", ""}),
    [](const testing::TestParamInfo<IDCase>& info) {
        // GoogleTest takes only letters, digits and underscores in these names: "ten, two zeros"
        // becomes "ten__two_zeros". The cast keeps a negative char away from isalnum, where it
        // would be undefined.
        std::string name = info.param.Why;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// The ID has eight digits and no leading zero, so it causes no report and the empty output speaks
// for the name alone. "NO NAME" has seven characters and is stored with a zero byte as the eighth.
TEST(NormalizePatientID, SuppliesMissingNameSilently) {
    DICOMDataObject object;
    object.Push(ValueVR(0x0020, "12345678"));

    EXPECT_EQ(Normalize(object), "");
    EXPECT_EQ(Value(object, 0x0010), "NO NAME\0"s);
    EXPECT_EQ(Value(object, 0x0020), "12345678");
}

TEST(NormalizePatientID, SuppliesMissingIDAndReportsIt) {
    DICOMDataObject object;
    object.Push(ValueVR(0x0010, "DOE^JOHN"));

    EXPECT_EQ(Normalize(object), Added);
    EXPECT_EQ(Value(object, 0x0020), "00000000");
    EXPECT_EQ(Value(object, 0x0010), "DOE^JOHN");
}

// Comparing the whole output with Added also proves that the report comes once and that the name
// adds no text.
TEST(NormalizePatientID, EmptyDataSetGainsBothWithOneReport) {
    DICOMDataObject object;

    EXPECT_EQ(Normalize(object), Added);
    EXPECT_EQ(Value(object, 0x0010), "NO NAME\0"s);
    EXPECT_EQ(Value(object, 0x0020), "00000000");
    EXPECT_EQ(object.GetVR(0x0010, 0x0020)->OwnsData, 1);
}

// An ID that claims ten bytes but has none is treated as empty: it is never read.
TEST(NormalizePatientID, IDWithoutBytesIsReplaced) {
    DICOMDataObject object;
    object.Push(new VR(0x0010, 0x0020, 10, nullptr, 1));

    EXPECT_EQ(Normalize(object), Added);
    EXPECT_EQ(Value(object, 0x0020), "00000000");
}

// A value borrowed from elsewhere is replaced, neither freed nor overwritten.
TEST(NormalizePatientID, BorrowedIDIsLeftToItsOwner) {
    char borrowed[] = {'0', '0', '1', '2', '3', '4', '5', '6', '7', '8'};
    DICOMDataObject object;
    // The final 0 marks the bytes as not owned. They lie on the stack, so freeing them would be an
    // error.
    object.Push(new VR(0x0010, 0x0020, sizeof borrowed, borrowed, 0));

    EXPECT_EQ(Normalize(object), Stripped("0012345678", "12345678"));
    EXPECT_EQ(Value(object, 0x0020), "12345678");
    // The element now owns a new block, and the check after it shows the array still holding its
    // ten digits.
    EXPECT_EQ(object.GetVR(0x0010, 0x0020)->OwnsData, 1);
    EXPECT_EQ(std::string(borrowed, sizeof borrowed), "0012345678");
}

} // namespace
