// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include "CodingTestSupport.h"
#include "dicom/coding/TransferSyntaxTable.h"
#include "support/NamedRow.h"

namespace {

// A data set with something of every kind, explicit VR little endian: texts, binary values, an
// odd OB, a sequence of two items (one holding a nested sequence, one empty), a sequence without
// items and encapsulated pixel data.
Bytes RichDataSet() {
    // Lengths of 0xFFFFFFFF leave the end open, so the item delimiter (E00D) and then the sequence
    // delimiter (E0DD) must follow, innermost first.
    const Bytes nested = ExplicitHeader(0x0040, 0xA730, "SQ", 0xFFFFFFFF) +
                         ItemHeader(0xE000, 0xFFFFFFFF) +
                         ExplicitElement(0x0028, 0x0011, "US", Hex("07 00")) +
                         ItemHeader(0xE00D, 0) + ItemHeader(0xE0DD, 0);
    // Top-level tags ascend from (0008,0016) to (7FE0,0010). Values such as 05 00 (5) and fe ff ff
    // ff (-2) have bytes that must be swapped for big endian. The pixel data starts with an empty
    // item, the offset table, followed by fragments of 4 and 10 bytes.
    return ExplicitElement(0x0008, 0x0016, "UI", Text("1.2.840.10008.5.1.4.1.1.7")) +
           ExplicitHeader(0x0008, 0x1140, "SQ", 0xFFFFFFFF) + ItemHeader(0xE000, 0xFFFFFFFF) +
           ExplicitElement(0x0008, 0x1150, "UI", Text("1.2.3")) +
           ExplicitElement(0x0028, 0x0010, "US", Hex("05 00")) + nested + ItemHeader(0xE00D, 0) +
           ItemHeader(0xE000, 0xFFFFFFFF) + ItemHeader(0xE00D, 0) + ItemHeader(0xE0DD, 0) +
           ExplicitElement(0x0009, 0x1000, "OB", Hex("01 02 03")) +
           ExplicitElement(0x0010, 0x0010, "PN", Text("Doe^Jane")) +
           ExplicitElement(0x0018, 0x6020, "SL", Hex("fe ff ff ff")) +
           ExplicitElement(0x0028, 0x0030, "DS", Text("0.5\\0.5")) +
           ExplicitHeader(0x0040, 0xA731, "SQ", 0xFFFFFFFF) + ItemHeader(0xE0DD, 0) +
           ExplicitHeader(0x7FE0, 0x0010, "OB", 0xFFFFFFFF) + ItemHeader(0xE000, 0) +
           ItemHeader(0xE000, 4) + Hex("01 02 03 04") + ItemHeader(0xE000, 10) + Bytes(10, 0x55) +
           ItemHeader(0xE0DD, 0);
}

struct SyntaxCase : NamedRow {
    int32_t Code;
};

class RoundTripTest : public ::testing::TestWithParam<SyntaxCase> {
protected:
    PDU_Service Service;

    // Implicit VR data carries no type codes, so they have to come from a dictionary. After
    // release() nothing in this fixture deletes it.
    void SetUp() override { Service.AttachRTC(TestDictionary().release(), 1); }

    // Any code other than the two little endian ones is parsed as big endian. Failed expectations
    // do not stop the test, so the object is returned even after a failed parse.
    std::unique_ptr<DICOMDataObject> Parse(const Bytes& bytes, int32_t code) {
        auto object = std::make_unique<DICOMDataObject>();
        auto input = Input(bytes);
        int32_t parsed =
            code == SyntaxImplicitLittle   ? Service.ImplicitLittle_Parse(*input, object.get())
            : code == SyntaxExplicitLittle ? Service.ExplicitLittle_Parse(*input, object.get())
                                           : Service.ExplicitBig_Parse(*input, object.get());
        EXPECT_EQ(parsed, 1);
        // Nothing may be left unread; a parser that stopped early could still return 1.
        EXPECT_EQ(input->InputCount, 0u);
        return object;
    }

    // A code that matches none of the three gives empty bytes. The encoders' results are not
    // checked here, so a failed encoding has to show up when the caller parses or compares the
    // bytes.
    Bytes Encode(DICOMObject& object, int32_t code) {
        ScriptedBuffer out;
        if (code == SyntaxImplicitLittle) Service.ImplicitLittle_Encode(&object, out);
        if (code == SyntaxExplicitLittle) Service.ExplicitLittle_Encode(&object, out);
        if (code == SyntaxExplicitBig) Service.ExplicitBig_Encode(&object, out);
        return out.Take();
    }
};

TEST_P(RoundTripTest, ParseEncodeParseKeepsEveryElement) {
    const int32_t code = GetParam().Code;
    const Bytes first = Encode(*Parse(RichDataSet(), SyntaxExplicitLittle), code);
    // The reference is the data set after its first encoding in the tested syntax, not
    // RichDataSet() itself. A loss in that first pass would therefore go unnoticed by the two
    // equality checks, which is why two elements are also looked up by tag below.
    const std::string elements = Describe(*Parse(first, code));
    const Bytes second = Encode(*Parse(first, code), code);
    EXPECT_EQ(Describe(*Parse(second, code)), elements);
    EXPECT_EQ(second, first);
    // The four leading spaces matter: they match the nested sequence only where it is described as
    // indented, inside the item of (0008,1140).
    EXPECT_NE(elements.find("    (0040,a730)"), std::string::npos) << elements;
    EXPECT_NE(elements.find("(0009,1000)"), std::string::npos) << elements;
}

INSTANTIATE_TEST_SUITE_P(Syntaxes, RoundTripTest,
                         ::testing::Values(SyntaxCase{"ImplicitLittle", SyntaxImplicitLittle},
                                           SyntaxCase{"ExplicitLittle", SyntaxExplicitLittle},
                                           SyntaxCase{"ExplicitBig", SyntaxExplicitBig}),
                         [](const ::testing::TestParamInfo<SyntaxCase>& info) {
                             return info.param.Name;
                         });

// TemporaryFiles is already a test fixture, so only the parameter interface is added;
// TestWithParam would bring in a second testing::Test base.
class FileRoundTripTest : public TemporaryFiles,
                          public ::testing::WithParamInterface<const char*> {};

// Loading a file, giving it meta information for a little endian syntax, writing it with
// Dynamic_Encode and loading that again gives the same data set.
TEST_P(FileRoundTripTest, LoadWriteLoad) {
    PDU_Service service;
    service.AttachRTC(TestDictionary().release(), 1);
    const Bytes file =
        Bytes(128, 0) + Text("DICM") + MetaGroup("1.2.840.10008.1.2.1") + RichDataSet();
    std::unique_ptr<DICOMDataObject> loaded(service.LoadDICOMFile(Write(file, "a.dcm").c_str()));
    ASSERT_NE(loaded, nullptr);
    service.SetFileMetaInformation(loaded.get(), GetParam());
    ScriptedBuffer out;
    // The code passed is the same for both parameters; only the meta information set above differs
    // between the cases.
    ASSERT_EQ(service.Dynamic_Encode(loaded.get(), out, SyntaxExplicitLittle), 1);
    const std::string rewritten = Write(Bytes(128, 0) + Text("DICM") + out.Take(), "b.dcm");
    std::unique_ptr<DICOMDataObject> again(service.LoadDICOMFile(rewritten.c_str()));
    ASSERT_NE(again, nullptr);
    // Loaded afresh, because the meta information of the first object has been replaced.
    std::unique_ptr<DICOMDataObject> original(service.LoadDICOMFile(Write(file, "a.dcm").c_str()));
    std::string expected = Describe(*original, false);
    std::string actual = Describe(*again, false);
    // The comparison starts at the first line of group 0008, which skips the meta information that
    // may rightly differ. If either description had no such line, find would give npos and substr
    // would throw std::out_of_range.
    EXPECT_EQ(actual.substr(actual.find("\n(0008")), expected.substr(expected.find("\n(0008")));
}

// Without a name generator the cases are numbered; the dots in the UIDs are not allowed in test
// names.
INSTANTIATE_TEST_SUITE_P(Syntaxes, FileRoundTripTest,
                         ::testing::Values("1.2.840.10008.1.2", "1.2.840.10008.1.2.1"));

} // namespace
